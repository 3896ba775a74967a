// Composing a full table frame offscreen: ten seats with photos, hole cards and bet chips, a pot of
// 100,000 and five board cards, drawn into an image of the table window's size, as every paint does.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/drawing/AssetFolder.h"
#include "client/table/TableModel.h"
#include "client/table/TableScene.h"
#include "client/table/TableWindowDlg.h"
#include "platform/ui/SoundPlayer.h"
#include "tools/assetgen/KelvaneAssets.h"

namespace {
template <class T>
void Feed(CTableModel& model, bool (CTableModel::*handler)(const char*, int), const T& record)
{
    (model.*handler)(reinterpret_cast<const char*>(&record), static_cast<int>(sizeof(T)));
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A table in the middle of a hand at showdown: every seat taken, cards shown, chips everywhere.
void FillTable(CTableModel& model, CTableScene& scene)
{
    MsgTableState state;
    WriteWireText(state.tableName, "Bench");
    state.limitType = LIMIT_NO;
    state.lowLimit = 100;
    state.highLimit = 200;
    state.dealerSeat = 3;
    Feed(model, &CTableModel::OnTableState, state);
    const char* photos[] = {"Amber", "Bruno", "Cleo", "Dario", "commonPhoto"};
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        MsgPlayerInfo info;
        WriteWireText(info.name, std::string("Player") + std::to_string(seat));
        info.seat = seat;
        info.chips = 12345 + seat;
        info.recipientFlag = seat == 4 ? 1 : -1;
        info.pendingAmount = 1234 + 111 * seat;
        Feed(model, &CTableModel::OnPlayerInfo, info);
        auto jpeg =
            ReadFile(std::string(KELVANE_RUNTIME_DIR) + "/ComputerPhotos/" + photos[seat % 5] + ".jpg");
        scene.SetPhoto(seat, jpeg.data(), jpeg.size());
    }
    MsgGameState start;
    start.code = GAME_HAND_START;
    Feed(model, &CTableModel::OnGameState, start);
    for (int seat = 0; seat < CTableModel::SEAT_COUNT; ++seat) {
        for (int i = 0; i < 2; ++i) {
            MsgCard card;
            card.seat = seat;
            card.holeCard = 1;
            card.card.rank = seat == 4 || seat % 3 == 0 ? 2 + (seat + 5 * i) % 13 : 0;
            card.card.suit = (seat + i) % 4;
            Feed(model, &CTableModel::OnCard, card);
        }
    }
    for (auto [rank, suit] : std::vector<std::pair<int, int>>{{14, 0}, {13, 0}, {12, 1}, {7, 2}, {3, 3}}) {
        MsgCard card;
        card.card.rank = rank;
        card.card.suit = suit;
        Feed(model, &CTableModel::OnCard, card);
    }
    for (const STableEffect& effect : model.TakeEffects())
        if (effect.kind == STableEffect::SEAT_BET_ADD)
            scene.Player(effect.seat).SetBetAmount(effect.amount, effect.reset);
    scene.Pot().AddAmount(100000, true);
    scene.Dealer().SetPosition(scene.DealerSpot(3).x(), scene.DealerSpot(3).y());
}

void BM_ComposeTableFrame(benchmark::State& state)
{
    CTableModel model;
    CTableScene scene;
    scene.Load(1, 1);
    FillTable(model, scene);
    QImage frame(CTableScene::TABLE_WIDTH, CTableWindowDlg::CANVAS_HEIGHT,
                 QImage::Format_ARGB32_Premultiplied);
    CTableScene::SOverlay overlay;
    for (auto _ : state) {
        QPainter painter(&frame);
        scene.Compose(painter, model, overlay);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeTableFrame)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    InitKelvaneResources();
    CSoundPlayer::SetSilent(true);
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
