#pragma once
// "Statistics": the logged-on player's figures as the log-on server computes them from the stored hand
// results. Created once by the lobby and kept; it shows "Waiting......" from each request until the reply
// arrives through the dispatcher. Window thread only.

#include "framework/Messages.h"

#include <QDialog>
#include <string>
#include <vector>

class CStatisticsDlg : public QDialog
{
public:
    explicit CStatisticsDlg(QWidget* parent = nullptr);

    // Before each request: the reply is awaited again for this user.
    void BeginRequest(const std::string& userName);
    // The reply's body as received; a body shorter than the record is dropped. True when taken.
    bool SetStatistics(const char* body, int length);
    bool IsReceived() const { return m_received != 0; }
    const MsgStatsReply& GetStatistics() const { return m_statistics; }

    // The lines the dialog draws, in order, for the figures given (also used by the painting).
    static std::vector<std::string> HandLines(const MsgStatsReply& stats);
    static std::vector<std::string> WinLines(const MsgStatsReply& stats);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_userName;
    MsgStatsReply m_statistics{};
    int m_received = 0;
};
