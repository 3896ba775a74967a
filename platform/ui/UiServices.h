#pragma once
// Services of the windows that tests replace: message boxes, opening a URL or a file, and pauses on the
// window thread. Each has a default that works on a desktop; on a machine without a display (the
// offscreen and minimal platforms) a box's text goes to the log and its default answer is taken, so a
// program without a screen never hangs on a question. Used on the window thread only.

#include <QPointer>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QWidget;

// Buttons, icons and answers keep the numbering the windows have always used.
enum
{
    MB_OK = 0,
    MB_OKCANCEL = 1,
    MB_YESNOCANCEL = 3,
    MB_YESNO = 4
};
enum
{
    MB_ICON_NONE = 0,
    MB_ICON_ERROR = 0x10,
    MB_ICON_QUESTION = 0x20,
    MB_ICON_WARNING = 0x30,
    MB_ICON_INFORMATION = 0x40
};
enum
{
    ID_OK = 1,
    ID_CANCEL = 2,
    ID_YES = 6,
    ID_NO = 7
};

struct MessageBoxRequest
{
    QWidget* owner = nullptr;
    std::string text;
    std::string caption;
    int buttons = MB_OK;
    int icon = MB_ICON_NONE;
    // The answer Enter gives; 0 for the first button. Confirmations use ID_NO.
    int defaultButton = 0;

    // The answer of the default button.
    int DefaultAnswer() const;
};

class CMessageBoxService
{
public:
    virtual ~CMessageBoxService() = default;
    virtual int Show(const MessageBoxRequest& request) = 0;
};

// Shows a box through the installed service and returns the answer (ID_OK, ID_YES, ...).
int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption = "",
                   int buttons = MB_OK, int icon = MB_ICON_NONE, int defaultButton = 0);
// Installs a service (null: the default again). Not owned. Returns the previous one.
CMessageBoxService* SetMessageBoxService(CMessageBoxService* service);
// The box of the default service on a display: a modal Qt box that shows its text and its caption as plain
// text, as typed (markup is never interpreted). Runs until it is answered.
int ExecMessageBox(const MessageBoxRequest& request);
// A caption as a window title that shows it as typed.
QString PlainCaption(const QString& caption);

// For tests: answers boxes from a script (the default answer once the script is empty) and keeps every
// request it was shown. A handler, when set, runs for each box before it is answered.
class CScriptedMessageBoxes : public CMessageBoxService
{
public:
    CScriptedMessageBoxes();
    ~CScriptedMessageBoxes() override;
    int Show(const MessageBoxRequest& request) override;

    void Answer(int answer) { m_answers.push_back(answer); }
    const std::vector<MessageBoxRequest>& Shown() const { return m_shown; }
    // The texts shown, in order.
    std::vector<std::string> Texts() const;
    void Clear() { m_shown.clear(); }
    std::function<void(const MessageBoxRequest&)> onShow;

private:
    std::deque<int> m_answers;
    std::vector<MessageBoxRequest> m_shown;
    CMessageBoxService* m_previous = nullptr;
};

// Opening URLs (mail, web) and files with the desktop's own programs, never through a command line.
class CShellService
{
public:
    virtual ~CShellService() = default;
    virtual bool OpenUrl(const QUrl& url) = 0;
};

bool ShellOpenUrl(const QUrl& url);
bool ShellOpenFile(const std::string& path);
CShellService* SetShellService(CShellService* service);

// For tests: keeps what would have been opened.
class CRecordingShell : public CShellService
{
public:
    CRecordingShell();
    ~CRecordingShell() override;
    bool OpenUrl(const QUrl& url) override;
    std::vector<QUrl> opened;

private:
    CShellService* m_previous = nullptr;
};

// Pauses on the window thread run a nested event loop, so the window keeps painting and answering.
// A test can make them shorter with a scale (1 = real time).
void UiPause(int ms);
void SetUiPauseScale(double scale);
double UiPauseScale();

// A wait on the window thread for something a message handler or a timer brings: runs a nested event
// loop until done() is true, Wake() is called with done() true, the time bound passes or Cancel() is
// called. done() is checked when the wait starts, on every Wake() and at least every checkMs.
//
// A wait may outlive what done() reads: the owner, when given, may be deleted inside the wait (a handler
// that runs in the wait's loop deletes it). Once the owner is gone or the wait is cancelled, done() is never
// called again and Run returns false; the caller then touches nothing of the owner.
class CUiWait
{
public:
    explicit CUiWait(std::function<bool()> done, int checkMs = 50, QObject* owner = nullptr);
    ~CUiWait();
    // True when done() became true; false on time-out, on Cancel or when the owner went.
    bool Run(int timeoutMs);
    void Wake();
    void Cancel();
    bool IsRunning() const { return m_loop != nullptr; }

private:
    // done() may still be asked: neither cancelled nor left by its owner.
    bool MayAsk() const;

    std::function<bool()> m_done;
    int m_checkMs;
    bool m_hasOwner = false;
    QPointer<QObject> m_owner;
    class QEventLoop* m_loop = nullptr;
    class QTimer* m_check = nullptr;
    bool m_cancelled = false;
};

// True when the program runs without a real display (offscreen or minimal platform).
bool UiHeadless();
