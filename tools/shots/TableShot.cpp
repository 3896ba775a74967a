// Screenshot of the table window against a real server stack on loopback: a player joined a no-limit table
// of computer players, took a seat and is asked to act after the flop. Saves <out>/table.png.

#include "client/table/TableWindowDlg.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/SoundPlayer.h"
#include "platform/ui/UiServices.h"
#include "tests/support/StackFixture.h"
#include "tests/support/TableClient.h"
#include "tools/assetgen/KelvaneAssets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <string>

namespace {
// A control that cannot be found counts the same as a hidden one.
bool Shown(QWidget* window, int id)
{
    auto* control = FindControl<QWidget>(window, id);
    return control != nullptr && !control->isHidden();
}

// Confirms the chips dialog with its own Ok button once it shows.
void ConfirmChipsDialog()
{
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll] {
        QWidget* dialog = QApplication::activeModalWidget();
        auto* ok = dialog != nullptr ? FindControl<QPushButton>(dialog, 1034) : nullptr;
        if (ok == nullptr)
            return;
        // Stopping and deleteLater make the click happen only once, and the timer is freed after
        // its own slot returns.
        poll->stop();
        poll->deleteLater();
        UiPause(100);
        ok->click();
    });
    poll->start(20);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: TableShot <output folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarvex");
    InitKelvaneResources();
    CSoundPlayer::SetSilent(true);
    CTableWindowDlg::SetAssetFolder(KELVANE_RUNTIME_DIR);
    CTableWindowDlg::SetHandLogPath("");

    SStackOptions options;
    options.pauseDenominator = 4;
    options.computerPlayerManager = false;
    GameDeskRecord table = CStackFixture::Table(1, "Harbour Lights", LIMIT_NO, 10, 2, 10);
    table.mockPlayers = {CStackFixture::Computer("Amber", 0, 1500, 1, "ComputerPhotos\\Amber.jpg"),
                         CStackFixture::Computer("Bruno", 2, 1200, 0, "ComputerPhotos\\Bruno.jpg"),
                         CStackFixture::Computer("Cleo", 5, 1800, 1, "ComputerPhotos\\Cleo.jpg"),
                         CStackFixture::Computer("Dario", 8, 900, 0, "ComputerPhotos\\Dario.jpg"),
                         CStackFixture::Computer("Elsa", 9, 1400, 1)};
    options.tables = {table};
    CStackFixture stack(options);
    if (!stack.Start()) {
        std::fprintf(stderr, "TableShot: the stack did not start: %s\n", stack.Error().c_str());
        return 1;
    }
    stack.AddUser("Player1", "secret", 5000);
    CTableClient lobby("Player1");
    // Each step runs only if the one before it succeeded, because || stops at the first failure.
    if (!lobby.ConnectLobby(stack.LoginPort()) || !lobby.LogOn("Player1", "secret") || !lobby.IsLoggedOn()) {
        std::fprintf(stderr, "TableShot: the log-on did not succeed\n");
        return 1;
    }
    // The table session is copied from the lobby's log-on reply, so the table connection uses the
    // session the lobby got.
    STableSession session;
    session.name = "Player1";
    session.loggedOn = true;
    session.sessionNumber = lobby.LogonReply().sessionNumber;
    session.text1 = WireText(lobby.LogonReply().sessionText1);
    session.text2 = WireText(lobby.LogonReply().sessionText2);

    CTableWindowDlg window(nullptr);
    window.SetSession(session);
    window.m_deskSocket.SetServerAddress("127.0.0.1", stack.MainPort());
    window.m_tableNumber = 1;
    if (!window.ConnectToDesk())
        return 1;
    window.show();
    // The program waits up to 20 s for the table log-on state to reach 1, and only then asks for
    // seat 4.
    if (!CUiWait([&] { return window.Model().LogonState() == 1; }).Run(20000)) {
        std::fprintf(stderr, "TableShot: no table log-on\n");
        return 1;
    }
    ConfirmChipsDialog();
    window.SitDown(4);
    if (!CUiWait([&] { return window.Model().MySeat() == 4; }).Run(20000)) {
        std::fprintf(stderr, "TableShot: no seat\n");
        return 1;
    }
    // Play along (check or call) until the player is asked to act after the flop, with photos shown.
    QElapsedTimer clock;
    clock.start();
    bool ready = false;
    // Each pass waits up to 1 s for the fold button. If the button is still not shown, the loop
    // goes round again, and the 90 s clock ends it.
    while (!ready && clock.elapsed() < 90000) {
        CUiWait([&] { return Shown(&window, CTableWindowDlg::IDC_FOLD); }).Run(1000);
        if (!Shown(&window, CTableWindowDlg::IDC_FOLD))
            continue;
        const CTableModel& model = window.Model();
        // The pass stops acting once at least three board cards are out, the pot holds chips and
        // the bet slider shows.
        if (model.BoardCount() >= 3 && model.Pot() > 0 && Shown(&window, CTableWindowDlg::IDC_SLIDER)) {
            ready = true;
            break;
        }
        UiPause(200);
        // A dear call is folded, so the player keeps chips for the hand the picture shows.
        auto* checkCall = FindControl<QPushButton>(&window, CTableWindowDlg::IDC_CHECK_CALL);
        // A call of 20 or less is checked or called, and anything dearer is folded. For example, a
        // call of 40 is folded. The fold button is known to be shown at this point, because the
        // pass would have continued otherwise.
        if (checkCall != nullptr && !checkCall->isHidden() && model.RequestCall() <= 20)
            checkCall->click();
        else
            FindControl<QPushButton>(&window, CTableWindowDlg::IDC_FOLD)->click();
    }
    UiPause(700);
    // The picture is saved even if the flop never came, and the exit code depends only on whether
    // this save worked.
    bool saved = window.grab().save(QString::fromStdString(out + "/table.png"));
    if (!ready)
        std::fprintf(stderr, "TableShot: the flop did not come to the player in time; saved what shows\n");
    window.hide();
    stack.Stop();
    return saved ? 0 : 1;
}
