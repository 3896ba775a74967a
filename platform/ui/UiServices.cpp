/*
 * Implements the replaceable window services: message boxes, opening URLs and files, scaled pauses
 * and event-loop waits. ShowMessageBox and ShellOpenUrl go through a global service pointer and
 * fall back to a built-in default while it is null. The test classes install themselves in their
 * constructor and put back the previous pointer in their destructor, so nested ones must be
 * destroyed in reverse order of creation. UiPause and CUiWait both run a nested QEventLoop bounded
 * by QTimers. CUiWait keeps pointers to its running loop and check timer only while Run is inside
 * exec, so that Wake and Cancel can reach them.
 */
#include "platform/ui/UiServices.h"

#include "platform/base/Log.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>

// An explicit defaultButton wins even if the box has no such button. Otherwise the first button is
// used: MB_YESNOCANCEL with 0 gives ID_YES, and MB_OK or an unknown layout gives ID_OK.
int MessageBoxRequest::DefaultAnswer() const
{
    if (defaultButton != 0)
        return defaultButton;
    switch (buttons) {
    case MB_OKCANCEL:
        return ID_OK;
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return ID_YES;
    default:
        return ID_OK;
    }
}

bool UiHeadless()
{
    QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

namespace {
const char* AnswerName(int answer)
{
    switch (answer) {
    case ID_OK:
        return "OK";
    case ID_CANCEL:
        return "Cancel";
    case ID_YES:
        return "Yes";
    case ID_NO:
        return "No";
    default:
        return "?";
    }
}

class CDefaultMessageBoxes : public CMessageBoxService
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        // A missing QApplication is treated like a headless platform, so a box asked for before
        // the application exists never blocks. The log line reads, for example, "[box] Quit: Sure?
        // -> Yes".
        if (UiHeadless() || QApplication::instance() == nullptr) {
            int answer = request.DefaultAnswer();
            LogLine("[box] " + (request.caption.empty() ? std::string() : request.caption + ": ") +
                    request.text + " -> " + AnswerName(answer));
            return answer;
        }
        return ExecMessageBox(request);
    }
};

class CDefaultShell : public CShellService
{
public:
    // Headless runs log the URL and report success, so callers act as if it opened.
    bool OpenUrl(const QUrl& url) override
    {
        if (UiHeadless()) {
            LogLine("[open] " + url.toString().toStdString());
            return true;
        }
        return QDesktopServices::openUrl(url);
    }
};

CDefaultMessageBoxes g_defaultBoxes;
CMessageBoxService* g_boxes = nullptr; // window thread only
CDefaultShell g_defaultShell;
CShellService* g_shell = nullptr; // window thread only
// Atomic, so the scale may be set and read from any thread, unlike the service pointers.
std::atomic<double> g_pauseScale{1.0};
} // namespace

QString PlainCaption(const QString& caption)
{
    // A window title shows "[*]" only as "[*][*]"; a single one is the placeholder of the modified mark.
    QString plain = caption;
    plain.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return plain;
}

// Maps the numeric request onto a QMessageBox and maps the pressed Qt button back to the ID_
// answer through the choices table.
int ExecMessageBox(const MessageBoxRequest& request)
{
    QMessageBox box(request.owner);
    // A box never interprets markup: a name or a server's text is shown as it was typed.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(request.text));
    box.setWindowTitle(PlainCaption(request.caption.empty() ? QApplication::applicationName()
                                                            : QString::fromStdString(request.caption)));
    switch (request.icon) {
    case MB_ICON_ERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICON_QUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICON_WARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICON_INFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    // MB_ICON_NONE and any unknown value leave the box without an icon.
    default:
        break;
    }
    struct Choice
    {
        QMessageBox::StandardButton button;
        int answer;
    };
    // The order of each list is the button order, and it is also searched by the fallback below.
    std::vector<Choice> choices;
    switch (request.buttons) {
    case MB_OKCANCEL:
        choices = {{QMessageBox::Ok, ID_OK}, {QMessageBox::Cancel, ID_CANCEL}};
        break;
    case MB_YESNO:
        choices = {{QMessageBox::Yes, ID_YES}, {QMessageBox::No, ID_NO}};
        break;
    case MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, ID_YES}, {QMessageBox::No, ID_NO}, {QMessageBox::Cancel, ID_CANCEL}};
        break;
    default:
        choices = {{QMessageBox::Ok, ID_OK}};
        break;
    }
    QMessageBox::StandardButtons all;
    for (const Choice& c : choices)
        all |= c.button;
    box.setStandardButtons(all);
    // When the wanted answer is not among the choices (ID_NO on an OK/Cancel box), no default
    // button is set here.
    int wanted = request.DefaultAnswer();
    for (const Choice& c : choices)
        if (c.answer == wanted)
            box.setDefaultButton(c.button);
    box.exec();
    // standardButton gives NoButton when nothing was clicked, which matches no choice and drops to
    // the fallback. With MB_YESNO that fallback is ID_NO.
    QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const Choice& c : choices)
        if (c.button == pressed)
            return c.answer;
    // Closed with Escape or the close box: Cancel where there is one, else No, else OK.
    for (int fallback : {ID_CANCEL, ID_NO, ID_OK})
        for (const Choice& c : choices)
            if (c.answer == fallback)
                return fallback;
    return ID_OK;
}

int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption, int buttons, int icon,
                   int defaultButton)
{
    MessageBoxRequest request;
    request.owner = owner;
    request.text = text;
    request.caption = caption;
    request.buttons = buttons;
    request.icon = icon;
    request.defaultButton = defaultButton;
    // A null g_boxes means no service is installed, so the default one is used.
    CMessageBoxService* service = g_boxes != nullptr ? g_boxes : &g_defaultBoxes;
    return service->Show(request);
}

CMessageBoxService* SetMessageBoxService(CMessageBoxService* service)
{
    CMessageBoxService* previous = g_boxes;
    g_boxes = service;
    return previous;
}

// Installing in the initializer records the service it replaced, for the destructor to restore.
CScriptedMessageBoxes::CScriptedMessageBoxes() : m_previous(SetMessageBoxService(this)) {}

CScriptedMessageBoxes::~CScriptedMessageBoxes()
{
    SetMessageBoxService(m_previous);
}

int CScriptedMessageBoxes::Show(const MessageBoxRequest& request)
{
    // The request is recorded before onShow runs, so the handler already sees it in Shown().
    m_shown.push_back(request);
    if (onShow)
        onShow(request);
    if (m_answers.empty())
        return request.DefaultAnswer();
    // Scripted answers are used first in, first out, one per box.
    int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

std::vector<std::string> CScriptedMessageBoxes::Texts() const
{
    std::vector<std::string> texts;
    for (const MessageBoxRequest& r : m_shown)
        texts.push_back(r.text);
    return texts;
}

bool ShellOpenUrl(const QUrl& url)
{
    // Invalid URLs are refused before any service sees them, so a CRecordingShell never records
    // one.
    if (!url.isValid())
        return false;
    CShellService* service = g_shell != nullptr ? g_shell : &g_defaultShell;
    return service->OpenUrl(url);
}

bool ShellOpenFile(const std::string& path)
{
    // fromLocalFile turns the path into a file: URL for the same route as web and mail links.
    return ShellOpenUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

CShellService* SetShellService(CShellService* service)
{
    CShellService* previous = g_shell;
    g_shell = service;
    return previous;
}

CRecordingShell::CRecordingShell() : m_previous(SetShellService(this)) {}

CRecordingShell::~CRecordingShell()
{
    SetShellService(m_previous);
}

bool CRecordingShell::OpenUrl(const QUrl& url)
{
    opened.push_back(url);
    return true;
}

void SetUiPauseScale(double scale)
{
    // A negative scale is clamped to 0, which turns every pause into an immediate return.
    g_pauseScale = scale < 0 ? 0 : scale;
}

double UiPauseScale()
{
    return g_pauseScale;
}

void UiPause(int ms)
{
    // For example, 300 ms at scale 0.5 waits 150 ms, and at scale 0.001 it truncates to 0 and does
    // not pause at all.
    int scaled = static_cast<int>(ms * g_pauseScale.load());
    if (scaled <= 0 || QCoreApplication::instance() == nullptr)
        return;
    QEventLoop loop;
    QTimer::singleShot(scaled, &loop, &QEventLoop::quit);
    loop.exec();
}

// m_hasOwner tells "no owner given" apart from "owner deleted", because the QPointer is null in
// both cases.
CUiWait::CUiWait(std::function<bool()> done, int checkMs, QObject* owner)
    : m_done(std::move(done)), m_checkMs(checkMs), m_hasOwner(owner != nullptr), m_owner(owner)
{
}

CUiWait::~CUiWait()
{
    // Stops the timer and quits the loop if this wait is still running.
    Cancel();
}

bool CUiWait::MayAsk() const
{
    return !m_cancelled && (!m_hasOwner || !m_owner.isNull());
}

bool CUiWait::Run(int timeoutMs)
{
    // Each Run clears an earlier Cancel, so a cancelled wait can be run again.
    m_cancelled = false;
    if (!MayAsk())
        return false;
    if (m_done())
        return true;
    // A wait already running in an outer Run, or with no application to run a loop, only gets the
    // immediate check.
    if (m_loop != nullptr || QCoreApplication::instance() == nullptr)
        return false;
    QEventLoop loop;
    QTimer check;
    QTimer limit;
    bool finished = false;
    // Using the loop as the connection's context ties the connection to the loop, so it goes away
    // when Run returns.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        // A handler of this loop may have deleted the owner or cancelled the wait since the last check.
        if (!MayAsk()) {
            loop.quit();
            return;
        }
        if (m_done()) {
            finished = true;
            loop.quit();
        }
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (m_hasOwner && !m_owner.isNull())
        QObject::connect(m_owner.data(), &QObject::destroyed, &loop, [&] {
            check.stop();
            loop.quit();
        });
    check.start(m_checkMs > 0 ? m_checkMs : 50);
    limit.setSingleShot(true);
    // A non-positive bound starts the limit at 0, so the loop quits as soon as it handles timers:
    // roughly one pass.
    limit.start(timeoutMs > 0 ? timeoutMs : 0);
    m_loop = &loop;
    m_check = &check;
    loop.exec();
    m_loop = nullptr;
    m_check = nullptr;
    // done() is asked once more after a timeout, but only while the owner still exists and the
    // wait is not cancelled.
    if (!MayAsk())
        return false;
    return finished || m_done();
}

void CUiWait::Wake()
{
    if (m_loop != nullptr && MayAsk() && m_done())
        m_loop->quit();
}

void CUiWait::Cancel()
{
    m_cancelled = true;
    if (m_check != nullptr)
        m_check->stop();
    if (m_loop != nullptr)
        m_loop->quit();
}
