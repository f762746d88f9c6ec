#pragma once

#include <QFrame>

class QLabel;
class QToolButton;
class TMyProgress;

// The panel at the top: the logo on its coloured ground, an invisible hot spot
// over the logo's text that opens the home page, the hidden "log >" button and
// the activity bar. Its children are placed by coordinates, as the activity bar
// must sit exactly under the logo's text.
class TLogoPanel : public QFrame {
    Q_OBJECT
public:
    // homeAddress is the hot spot's tool tip.
    TLogoPanel(const QString& homeAddress, QWidget* parent);

    // The bar the workers drive while they talk to the service.
    TMyProgress* ActivityBar() const;
    // The "log >" button is hidden until there is a line to read.
    void ShowLogButton(bool shown);

signals:
    // A click on the hot spot over the logo.
    void HomeClicked();
    // A click on "log >".
    void LogClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* Background;    // Shape1
    QLabel* HomeLink;       // Label4
    QToolButton* LogButton; // Log
    TMyProgress* Bar;       // ActivityBar
};
