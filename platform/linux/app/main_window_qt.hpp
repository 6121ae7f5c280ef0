// The main window built from the control table: every control at its place and size, fixed in
// size, centred, and passive: the form model says what it shows, and what the user does goes
// back to the model.
#pragma once

#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "main/app/main_form.hpp"
#include "main/ui/layout.hpp"

namespace kw {

class MainWindowQt : public QWidget {
public:
    // At 0 dots per inch the window takes the logical density of the primary screen.
    explicit MainWindowQt(MainForm& form, double dotsPerInch = 0, QWidget* parent = nullptr);

    // The widget of one control of the table; null for the hidden picture box and for an index
    // the table does not have.
    QWidget* control(ControlId id, int index = -1) const;
    // The controls of the table that take input but found no binding; empty in a sound build.
    const std::vector<const ControlSpec*>& unboundControls() const { return unbound_; }
    double dotsPerInch() const { return dpi_; }
    int pixels(int twips) const { return twipsToPixels(twips, dpi_); }
    // The rectangle a control of the table takes, in pixels of this window.
    QRect placeOf(const ControlSpec& spec) const;

    // From now on the window is out of the task bar whenever it is hidden. A shown window keeps
    // its entry: a manager may take the minimise button from a window that skips the task bar
    // (xfwm4 does), and minimising is the way into the tray.
    void leaveOutOfTaskBar();
    // Listed again, now and at later showings (the notification area went).
    void backIntoTaskBar();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* build(const ControlSpec& spec);
    void fitFont();
    void orderFocus();
    void mirrorWindow();
    void applyState(WindowState state);
    void showFromModel();
    void hideFromModel();
    bool isBackground(const QPoint& pos) const;
    void followWindowHandle();
    void stateAsked(Qt::WindowState state);
    void fixSize();

    MainForm& form_;
    double dpi_;
    std::map<std::pair<ControlId, int>, QWidget*> controls_;
    std::vector<const ControlSpec*> unbound_;
    std::set<const QWidget*> lines_;
    bool outOfTaskBar_ = false;
    // Where the user last saw the window: a manager that lets go of a minimised window may
    // leave it anywhere (openbox's minimise animation, where its frame was at that moment).
    std::optional<QPoint> shownAt_;
    bool applyingState_ = false;
    bool backgroundPressed_ = false;
    // The window state as asked of the toolkit's window, where a Wayland title bar asks it.
    QPointer<QWindow> followed_;
    // Taken out of its fixed size for a compositor's maximising, until it is back at it.
    bool unfixed_ = false;
    bool maximisedAnswered_ = false;  // the compositor did maximise it meanwhile
};

}  // namespace kw
