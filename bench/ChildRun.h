#pragma once
// Runs one benchmark of this program again in a fresh process, whose environment tells it to limit
// its own cores before its threads start, and reports that run's counters as this run's. What
// the process prints goes to this one's standard error.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <cstdio>

// `filter`: the one run to repeat; `variables`: added to this process's environment; `results`: the
// file the child writes its results to. The child's real time (milliseconds) becomes the iteration
// time. False, with the state skipped and the reason given, when no run came back.
inline bool runInChildProcess(benchmark::State& state, const QString& filter,
                              const QProcessEnvironment& variables, const QString& results,
                              const QStringList& moreArguments = {}) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variables);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QFile::remove(results);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--benchmark_filter=") + filter,
                            QStringLiteral("--benchmark_out=") + results,
                            QStringLiteral("--benchmark_out_format=json")} +
                    moreArguments);
    const bool finished = child.waitForFinished(-1);
    const QByteArray printed = child.readAll();
    std::fwrite(printed.constData(), 1, size_t(printed.size()), stderr);
    if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        state.SkipWithError("the process on fewer cores failed");
        return false;
    }
    QFile file(results);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the process on fewer cores wrote no results");
        return false;
    }
    const QJsonArray runs =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("benchmarks")).toArray();
    if (runs.size() != 1 || runs[0].toObject().contains(QStringLiteral("error_message"))) {
        state.SkipWithError("the process on fewer cores reported no run");
        return false;
    }
    const QJsonObject result = runs[0].toObject();
    // Google Benchmark's own fields; every other number is a counter of the run.
    static const QStringList own = {"family_index", "per_family_instance_index",
                                    "repetitions",  "repetition_index",
                                    "threads",      "iterations",
                                    "real_time",    "cpu_time"};
    for (auto it = result.begin(); it != result.end(); ++it)
        if (it.value().isDouble() && !own.contains(it.key()))
            state.counters[it.key().toStdString()] = it.value().toDouble();
    state.SetIterationTime(result.value(QStringLiteral("real_time")).toDouble() / 1000.0);
    return true;
}
