#pragma once
// The program's style beneath its theme. Qt draws a disabled icon by mapping its grey levels onto
// the window colour, which leaves the theme's light icons on a dark ground as light as they were:
// a button that cannot be used looked like one that can. Here a disabled icon is drawn grey and
// half faded into its ground instead, dim but still there to be recognised; every other drawing
// is the default style's. GUI thread.

#include <QProxyStyle>

class FadedIconStyle : public QProxyStyle {
    Q_OBJECT
public:
    FadedIconStyle();

    // How much of a disabled icon's ink stays.
    static constexpr double DisabledOpacity = 0.45;

    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                const QStyleOption* option) const override;
};
