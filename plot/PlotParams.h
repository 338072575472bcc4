#pragma once
// What a plot is built with: its channels, their names and the texts around them.

#include <QString>
#include <QStringList>

struct PlotParams {
    int channels = 0;         // 1 to 4
    QString yAxisTitle;       // title of the value axis
    QStringList curveNames;   // one per channel, in channel order
    QString labelValue;       // second half of the header line
    QString labelName;        // first half of the header line
    unsigned int id = 0;      // the caller's; not used by the plot
    bool withHistory = false; // keep every sample for the history slider
};
