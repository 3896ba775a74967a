// The table picture as the window composes it: the table picture by setting, and the panels' colours.
#include "client/table/TableScene.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "client/drawing/AssetFolder.h"
#include "tests/support/QtApp.h"

TEST(TableSceneTest, TablePictureBySettingWithOneForAnythingElse)
{
    EXPECT_EQ(CTableScene::BackgroundFile(1), "bitmaps\\table-10-blue.jpg");
    EXPECT_EQ(CTableScene::BackgroundFile(2), "bitmaps\\table-10-gray.jpg");
    EXPECT_EQ(CTableScene::BackgroundFile(3), "bitmaps\\table-10-tile.jpg");
    EXPECT_EQ(CTableScene::BackgroundFile(0), "bitmaps\\table-10-blue.jpg");
    EXPECT_EQ(CTableScene::BackgroundFile(4), "bitmaps\\table-10-blue.jpg");
}

TEST(TableSceneTest, PanelsShowTheBaseAndTheBlinkColour)
{
    EnsureQtApp();
    SetAssetRoot(KELVANE_RUNTIME_DIR);
    CTableScene scene;
    ASSERT_TRUE(scene.Load(2, 1));
    EXPECT_EQ(scene.Size(), QSize(800, 520));
    CTableModel model;
    MsgActionRequest request;
    request.seatToAct = 6;
    ASSERT_TRUE(model.OnActionRequest(reinterpret_cast<const char*>(&request), sizeof(request)));
    ASSERT_TRUE(model.BlinkTick());
    QImage frame(800, 520, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    scene.Compose(painter, model, CTableScene::SOverlay());
    painter.end();
    // Inside the panel, below the text: the inner fill is the panel colour + 0x3022.
    QRect free = scene.PanelRect(2);
    EXPECT_EQ(QColor(frame.pixel(free.left() + 5, free.bottom() - 5)), QColor(206, 220, 255));
    QRect actor = scene.PanelRect(6);
    EXPECT_EQ(QColor(frame.pixel(actor.left() + 5, actor.bottom() - 5)), QColor(13, 177, 232));
    // The outer ring's top-left edge.
    EXPECT_EQ(QColor(frame.pixel(free.left() + 10, free.top())), QColor(30, 125, 20));
}
