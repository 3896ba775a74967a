/*
 * Installs three callables in CLobbyDialogs that the lobby calls for its Settings, Change photo
 * and Statistics buttons. The settings callable runs the dialog modally and copies its values back
 * only when it ended with OK. The photo callable hands the profile dialog a sender built on the
 * lobby socket. The statistics callable returns a small adapter that forwards the lobby's calls to
 * a statistics dialog.
 */
#include "client/dialogs/LobbyDialogs.h"

#include "client/dialogs/GameSettingDlg.h"
#include "client/dialogs/ProfileDlg.h"
#include "client/dialogs/StatisticsDlg.h"
#include "client/lobby/TarvexDlg.h"

namespace {
// The statistics dialog as the lobby drives it; the lobby keeps it until it ends.
class CStatisticsWindow : public CStatisticsView
{
public:
    explicit CStatisticsWindow(QWidget* owner) : m_dialog(new CStatisticsDlg(owner)) {}
    QWidget* Widget() override { return m_dialog; }
    // This repeats the request for the last name given; before SetUserName that name is empty.
    void ClearReceived() override { m_dialog->BeginRequest(m_name); }
    void SetUserName(const std::string& name) override
    {
        m_name = name;
        m_dialog->BeginRequest(name);
    }
    void SetStatistics(const char* body, int length) override { m_dialog->SetStatistics(body, length); }

private:
    CStatisticsDlg* m_dialog; // a child of the lobby, which deletes it
    std::string m_name;
};
} // namespace

void InstallLobbyDialogs()
{
    CLobbyDialogs::gameSettings = [](QWidget* owner, SGameSettings& settings, int edition) {
        CGameSettingDlg dialog(settings.gameSpeed, settings.tableBackgroundIndex, settings.cardBackIndex,
                               edition == 1, owner);
        dialog.exec();
        // When the dialog was cancelled, settings is left untouched and false tells the lobby
        // nothing changed.
        if (dialog.GetChanged() != 1)
            return false;
        settings.gameSpeed = dialog.GetGameSpeed();
        settings.tableBackgroundIndex = dialog.GetTableBackground();
        settings.cardBackIndex = dialog.GetCardBack();
        return true;
    };
    CLobbyDialogs::changePhoto = [](QWidget* owner, QImage& photo, CLobbySocket& socket) {
        CProfileDlg dialog(
            &photo,
            [&socket](const std::vector<uint8_t>& body) {
                // Only a send that reports the whole body length counts; a short or negative
                // result reads as failure.
                return socket.SendFramed(body.data(), static_cast<int>(body.size())) ==
                       static_cast<int>(body.size());
            },
            owner);
        dialog.exec();
    };
    // The socket is not used; the adapter gets its data only through SetStatistics.
    CLobbyDialogs::statistics = [](QWidget* owner, CLobbySocket&) -> std::unique_ptr<CStatisticsView> {
        return std::make_unique<CStatisticsWindow>(owner);
    };
}
