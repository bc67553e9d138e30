// The window's 3D view on a real display: under an X server of its own (Xvfb, started here when
// none is given) with Mesa's software OpenGL. A face selected in the source list shows orange
// where it projects on its solid, the picture is no blank, a click on a face selects its line and
// the mouse over it names it in the status bar; a record outside any solid says so in the view.
// Without Xvfb or an OpenGL context the tests skip and say why; without the corpus file one needs,
// that test fails naming it.

#include "gtestsupport.h"
#include "uitestutil.h"

#include "core/mappedfile.h"
#include "geometry/tessellation.h"
#include "ui/KelvornisUnit1.h"
#include "ui/backgroundwork.h"
#include "ui/view3d.h"
#include "ui/view3dpane.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QFile>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace uitest;

namespace {

std::string g_skipReason;

class View3DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_skipReason.empty())
            GTEST_SKIP() << g_skipReason;
        m_application.setExceptionDisplay([this](const QString &caption, const QString &text) {
            m_shown << caption + u'|' + text;
        });
        m_application.CreateForm(Form1);
        form = Form1;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        form->OpenNamed(QStringLiteral(KELVORNIS_SOURCE_DIR "/examples/block.stp"));
        form->Ansicht3D1->action()->trigger();
        ASSERT_TRUE(form->Dock3D->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Dock3D));
        QApplication::processEvents();
        if (!form->Dock3D->view()->context() || !form->Dock3D->view()->context()->isValid()
            || !form->Dock3D->view()->hasContext())
            GTEST_SKIP() << "no OpenGL context: " << form->Dock3D->view()->message().toStdString();
    }
    void TearDown() override { Form1 = nullptr; }

    // Selects the line of #number in the source list, as a user does, and waits for the view.
    void select(int number)
    {
        const QString prefix = QStringLiteral("#%1=").arg(number);
        for (int row = 0; row < form->ListBox1->model()->rowCount(); ++row) {
            if (form->ListBox1->model()->index(row, 0).data().toString().startsWith(prefix)) {
                const auto *before = form->Dock3D->view()->tessellation();
                form->ListBox1->setItemIndex(row);
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        return form->Dock3D->view()->tessellation() != before
                               || !form->Dock3D->view()->message().isEmpty();
                    },
                    10000));
                QTest::qWait(50);
                // The view prepares the picture in steps, while the test goes on: until its end.
                EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Dock3D->preparing(); }, 10000));
                return;
            }
        }
        ADD_FAILURE() << "no line of #" << number;
    }
    int rowOf(int number) const
    {
        const QString prefix = QStringLiteral("#%1=").arg(number);
        for (int row = 0; row < form->ListBox1->model()->rowCount(); ++row)
            if (form->ListBox1->model()->index(row, 0).data().toString().startsWith(prefix))
                return row;
        return -1;
    }

    TApplication m_application;
    QStringList m_shown;
    TForm1 *form = nullptr;
};

bool orange(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return r > 80 && b < r / 4 && g > r / 4 && g < r * 3 / 4;
}

TEST_F(View3DTest, TheSelectedFaceShowsOrangeWhereItProjects)
{
    select(170); // the block's front face
    TView3D *view = form->Dock3D->view();
    ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
    const auto centre = view->highlightCentre();
    ASSERT_TRUE(centre.has_value());
    const QPointF at = view->project(*centre);
    const QImage picture = view->grabFramebuffer();
    const double ratio = picture.devicePixelRatio();
    const QPoint pixel((at * ratio).toPoint());
    ASSERT_TRUE(picture.rect().contains(pixel));
    EXPECT_TRUE(orange(picture.pixel(pixel))) << std::hex << picture.pixel(pixel);
    // Not blank: the grey of the other faces, the dark of their boundaries, the background.
    int orangeCount = 0, grey = 0, dark = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            orangeCount += orange(p) ? 1 : 0;
            const int spread = std::max({qRed(p), qGreen(p), qBlue(p)})
                               - std::min({qRed(p), qGreen(p), qBlue(p)});
            grey += spread < 12 && qGray(p) > 60 && qGray(p) < 200 ? 1 : 0;
            dark += qGray(p) < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(orangeCount, 500);
    EXPECT_GT(grey, 500);
    EXPECT_GT(dark, 20);
    // To look at it: KELVORNIS_VIEW3D_PICTURE=face.png.
    if (!qEnvironmentVariableIsEmpty("KELVORNIS_VIEW3D_PICTURE"))
        picture.save(qEnvironmentVariable("KELVORNIS_VIEW3D_PICTURE"));
}

TEST_F(View3DTest, AClickOnAFaceSelectsItsLineAndTheMouseNamesIt)
{
    select(170);
    TView3D *view = form->Dock3D->view();
    ASSERT_NE(view->tessellation(), nullptr);
    const QPointF front = view->project(*view->highlightCentre());
    // Another face of the same solid: the camera stays, the highlight moves.
    select(158);
    EXPECT_EQ(form->ListBox1->ItemIndex(), rowOf(158));
    const auto highlightedAt = [view](const QPointF &at) {
        for (const auto &face : view->tessellation()->faces)
            if (face.record == view->faceAt(at))
                return face.highlighted;
        return false;
    };
    EXPECT_NE(view->faceAt(front), kelvornis::step::kUndefined);
    EXPECT_FALSE(highlightedAt(front));

    QTest::mouseMove(view, front.toPoint());
    (void)QTest::qWaitFor(
        [&] { return form->statusBar()->currentMessage().contains(QStringLiteral("#170")); }, 2000);
    EXPECT_EQ(form->statusBar()->currentMessage(), QStringLiteral("Fläche #170 ADVANCED_FACE"));

    QTest::mouseClick(view, Qt::LeftButton, {}, front.toPoint());
    (void)QTest::qWaitFor([&] { return form->ListBox1->ItemIndex() == rowOf(170); }, 5000);
    EXPECT_EQ(form->ListBox1->ItemIndex(), rowOf(170));
    // As a click on the line: its references in the result list.
    (void)QTest::qWaitFor([&] { return form->ListBox2->model()->rowCount() > 0; }, 5000);
    EXPECT_GT(form->ListBox2->model()->rowCount(), 0);
    // And the view follows: the front face highlighted again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return highlightedAt(front); }, 5000));
    const QImage picture = view->grabFramebuffer();
    EXPECT_TRUE(orange(picture.pixel((front * picture.devicePixelRatio()).toPoint())));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

// What the X server shows where the view is: the picture as it reached the screen, not as the
// view would draw it again.
QImage onScreen(TView3D *view)
{
    const QPoint at = view->mapToGlobal(QPoint(0, 0));
    return view->screen()->grabWindow(0, at.x(), at.y(), view->width(), view->height()).toImage();
}

int pixelsDiffering(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

// The frame goes to the screen by itself, without a widget's painting: the selected face orange
// on the screen where it projects, the rest drawn; a turn of the camera is on the screen too.
TEST_F(View3DTest, ThePictureReachesTheScreenAndFollowsTheCamera)
{
    select(170);
    TView3D *view = form->Dock3D->view();
    ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
    const QPoint centre = view->project(*view->highlightCentre()).toPoint();
    QImage shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shown = onScreen(view);
            return shown.rect().contains(centre) && orange(shown.pixel(centre));
        },
        5000))
        << std::hex << (shown.rect().contains(centre) ? shown.pixel(centre) : 0u);
    int grey = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            grey += std::abs(qRed(shown.pixel(x, y)) - qBlue(shown.pixel(x, y))) < 12
                            && qGray(shown.pixel(x, y)) > 60 && qGray(shown.pixel(x, y)) < 200
                        ? 1
                        : 0;
    EXPECT_GT(grey, 500);
    // The view's own reading agrees with the screen where the face is.
    EXPECT_TRUE(orange(view->grabFramebuffer().pixel(centre)));

    QSignalSpy swapped(view, &TView3D::frameSwapped);
    view->setDirection(TView3D::Direction::Top);
    EXPECT_TRUE(swapped.wait(5000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return pixelsDiffering(onScreen(view), shown) > 1000; }, 5000));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

// A face on the far side of the solid, or facing away from the eye: the view turns to it, so that
// its orange is seen and the mouse finds it; a face in sight keeps the camera as it is.
TEST_F(View3DTest, AFaceOnTheFarSideIsTurnedTo)
{
    const struct
    {
        int number;
        const char *name;
    } faces[] = {{194, "back"}, {143, "bottom"}, {206, "left"}};
    for (const auto &face : faces) {
        SCOPED_TRACE(face.name);
        select(170); // the front, seen from the start
        TView3D *view = form->Dock3D->view();
        ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
        view->setDirection(TView3D::Direction::Isometric);
        ASSERT_TRUE(view->highlightInSight());
        select(face.number);
        EXPECT_TRUE(view->highlightInSight());
        // A point of the face in the picture (its centre may lie in the hole through it).
        const kelvornis::geometry::Tessellation &mesh = *view->tessellation();
        std::optional<QPoint> at;
        kelvornis::step::RecordIndex marked = kelvornis::step::kUndefined;
        for (const auto &f : mesh.faces) {
            if (!f.highlighted)
                continue;
            marked = f.record;
            for (std::uint32_t k = f.firstTriangle; k < f.firstTriangle + f.triangleCount && !at;
                 ++k) {
                QVector3D centre;
                for (std::uint32_t j = 0; j < 3; ++j) {
                    const std::uint32_t n = mesh.triangles[k * 3 + j];
                    centre += QVector3D(mesh.positions[n * 3], mesh.positions[n * 3 + 1],
                                        mesh.positions[n * 3 + 2])
                              / 3;
                }
                const QPointF point = view->project(centre);
                if (view->rect().contains(point.toPoint()) && view->faceAt(point) == f.record)
                    at = point.toPoint();
            }
        }
        ASSERT_TRUE(at.has_value()) << "no point of the face in sight";
        EXPECT_TRUE(QTest::qWaitFor([&] { return orange(onScreen(view).pixel(*at)); }, 5000));
        EXPECT_NE(marked, kelvornis::step::kUndefined);
        EXPECT_FALSE(view->message().contains("verdeckt")) << view->message().toStdString();
    }
    // The top in sight: the camera stays.
    select(170);
    form->Dock3D->view()->setDirection(TView3D::Direction::Isometric);
    const QPointF before = form->Dock3D->view()->project(QVector3D(0, 0, 0));
    select(158);
    EXPECT_EQ(form->Dock3D->view()->project(QVector3D(0, 0, 0)), before);
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

// The mouse as the window system delivers it, to the window the view draws into, reaches the
// view: a click selects the face's line, the wheel zooms, a drag turns the solid (and selects
// nothing). Floating and docked alike, the picture moving with the dock into the main window and
// out again.
TEST_F(View3DTest, TheMouseThroughTheWindowClicksZoomsAndTurnsFloatingAndDocked)
{
    form->setGeometry(40, 40, 1000, 700); // docked, the view's picture is all on the screen
    for (const bool floating : {false, true}) {
        SCOPED_TRACE(floating ? "floating" : "docked");
        form->Dock3D->setFloating(floating);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Dock3D->window()));
        select(1); // away from the solid, then to its front face as the last round left it
        select(170);
        TView3D *view = form->Dock3D->view();
        ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
        EXPECT_EQ(view->window(), floating ? static_cast<QWidget *>(form->Dock3D) : form);
        view->showSelection();
        const QPointF front = view->project(*view->highlightCentre());
        ASSERT_TRUE(view->rect().contains(front.toPoint()));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return orange(onScreen(view).pixel(front.toPoint())); }, 5000));

        select(158);
        ASSERT_EQ(form->ListBox1->ItemIndex(), rowOf(158));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !orange(onScreen(view).pixel(front.toPoint())); }, 5000));
        QWindow *window = view->surface();
        const QPoint at = front.toPoint();
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return form->ListBox1->ItemIndex() == rowOf(170); }, 5000));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return orange(onScreen(view).pixel(front.toPoint())); }, 5000));

        // A step of the wheel towards the view: the face grows around the point under the cursor.
        const QPointF corner = view->project(*view->highlightCentre() + QVector3D(10, 0, 0));
        QWheelEvent wheel(QPointF(at), view->mapToGlobal(front), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
        const QPointF zoomed = view->project(*view->highlightCentre() + QVector3D(10, 0, 0));
        EXPECT_GT(QLineF(front, zoomed).length(), QLineF(front, corner).length() * 1.1);

        QTest::qWait(100); // the zoomed picture on the screen
        const QImage before = onScreen(view);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(window, at + QPoint(10 * step, 3 * step));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(60, 18));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return pixelsDiffering(onScreen(view), before) > 1000; }, 5000));
        EXPECT_EQ(form->ListBox1->ItemIndex(), rowOf(170));
    }
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

// The window's place and its dock from the settings of the last session, docked or floating:
// the view is there at start (not an empty dock), and the mouse through its window names and
// picks faces, as after F4 in a fresh session; so after F4 hides and shows it again.
TEST_F(View3DTest, RestoredFromTheSettingsTheViewTakesTheMouse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::unique_ptr<TForm1>> windows;
    for (const bool floating : {true, false}) {
        SCOPED_TRACE(floating ? "floating" : "docked");
        const QString settings = dir.filePath(floating ? "floating.ini" : "docked.ini");
        form->UseSettings(settings);
        form->setGeometry(40, 40, 1000, 700);
        form->Dock3D->setFloating(floating);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Dock3D->window()));
        form->Beenden1->action()->trigger();

        windows.emplace_back(new TForm1(nullptr));
        TForm1 *next = windows.back().get();
        Form1 = form = next;
        next->UseSettings(settings);
        next->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(next));
        next->OpenNamed(QStringLiteral(KELVORNIS_SOURCE_DIR "/examples/block.stp"));
        ASSERT_TRUE(next->Dock3D->isVisible());
        EXPECT_EQ(next->Dock3D->isFloating(), floating);
        ASSERT_NE(next->Dock3D->view(), nullptr) << "an empty dock";
        EXPECT_TRUE(next->Ansicht3D1->Checked());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(next->Dock3D->window()));
        for (const bool again : {false, true}) {
            SCOPED_TRACE(again ? "after F4 twice" : "at start");
            if (again) {
                next->Ansicht3D1->action()->trigger();
                ASSERT_FALSE(next->Dock3D->isVisible());
                next->Ansicht3D1->action()->trigger();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(next->Dock3D->window()));
            }
            select(170);
            TView3D *view = next->Dock3D->view();
            ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
            view->showSelection();
            const QPoint front = view->project(*view->highlightCentre()).toPoint();
            ASSERT_TRUE(view->rect().contains(front));
            select(158);
            QWindow *window = view->surface();
            QTest::mouseMove(window, QPoint(2, 2));
            QTest::mouseMove(window, front);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return next->statusBar()->currentMessage() == "Fläche #170 ADVANCED_FACE"; },
                5000))
                << next->statusBar()->currentMessage().toStdString();
            QTest::mouseClick(window, Qt::LeftButton, {}, front);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return next->ListBox1->ItemIndex() == rowOf(170); }, 5000));

            // Under a window manager the screen position of a window it placed reaches Qt late:
            // an event's point on the screen need not agree with where Qt has the view. The
            // point in the view's window is what counts.
            select(158);
            const QPointF away(front.x() + 500, front.y() + 300);
            for (const QEvent::Type type :
                 {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                const bool press = type != QEvent::MouseMove;
                QMouseEvent event(type, QPointF(front), QPointF(front), away,
                                  press ? Qt::LeftButton : Qt::NoButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                  Qt::NoModifier);
                QCoreApplication::sendEvent(window, &event);
                if (type == QEvent::MouseMove) {
                    EXPECT_EQ(next->statusBar()->currentMessage(), "Fläche #170 ADVANCED_FACE");
                }
            }
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return next->ListBox1->ItemIndex() == rowOf(170); }, 5000));
        }
        // The next round starts from this window, which shows the view as SetUp leaves one.
    }
    Form1 = nullptr;
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

TEST_F(View3DTest, ARecordOutsideAnySolidSaysSoInTheView)
{
    select(1); // APPLICATION_CONTEXT
    EXPECT_EQ(form->Dock3D->view()->tessellation(), nullptr);
    EXPECT_EQ(form->Dock3D->view()->message(),
              QStringLiteral("#1 gehört zu keiner Begrenzungsflächendarstellung (B-rep)"));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

bool red(QRgb pixel)
{
    return qRed(pixel) > 80 && qGreen(pixel) < qRed(pixel) / 5 && qBlue(pixel) < qRed(pixel) / 5;
}

int count(const QImage &picture, bool (*wanted)(QRgb))
{
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            n += wanted(picture.pixel(x, y)) ? 1 : 0;
    return n;
}

// A product's line: its solids, each use of a part placed, in the file's colour; a face's line
// then shows its solid alone, that face orange over the file's red.
TEST_F(View3DTest, AProductShowsItsPartsPlacedInTheFilesColours)
{
    select(4); // the block's PRODUCT: the part itself
    ASSERT_NE(form->Dock3D->view()->tessellation(), nullptr)
        << form->Dock3D->view()->message().toStdString();
    EXPECT_EQ(form->Dock3D->view()->tessellation()->parts.size(), 1u);

    form->OpenNamed(
        QStringLiteral(KELVORNIS_SOURCE_DIR "/tests/geometry/data/placed_assembly.stp"));
    select(242); // the top assembly's PRODUCT_DEFINITION
    TView3D *view = form->Dock3D->view();
    ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
    const auto &mesh = *view->tessellation();
    ASSERT_EQ(mesh.parts.size(), 2u);
    EXPECT_EQ(view->message(), QString());
    // Each copy where its use puts it: the middle of each cube's top shows red there (its
    // corner, where the edges meet, would be dark).
    QImage picture = view->grabFramebuffer();
    const double ratio = picture.devicePixelRatio();
    for (const auto &part : mesh.parts) {
        const QVector3D middle((part.min[0] + part.max[0]) / 2, (part.min[1] + part.max[1]) / 2,
                               part.max[2]);
        const QPoint pixel((view->project(middle) * ratio).toPoint());
        ASSERT_TRUE(picture.rect().contains(pixel));
        EXPECT_TRUE(red(picture.pixel(pixel))) << std::hex << picture.pixel(pixel);
    }
    EXPECT_EQ(count(picture, orange), 0);
    if (!qEnvironmentVariableIsEmpty("KELVORNIS_VIEW3D_ASSEMBLY_PICTURE"))
        picture.save(qEnvironmentVariable("KELVORNIS_VIEW3D_ASSEMBLY_PICTURE"));

    // The part alone at its own origin; the top's shape representation, which only places the
    // sub-assemblies, shows the top again.
    select(212);
    ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
    EXPECT_EQ(view->tessellation()->parts.size(), 1u);
    select(245);
    ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
    EXPECT_EQ(view->tessellation()->parts.size(), 2u);

    // A face of the cube (as a click on it selects its line): orange on each copy, the
    // assembly stays.
    select(40);
    ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
    EXPECT_EQ(view->tessellation()->parts.size(), 2u);
    int highlighted = 0;
    for (const auto &face : view->tessellation()->faces)
        highlighted += face.highlighted ? 1 : 0;
    EXPECT_EQ(highlighted, 2);
    view->showSelection();
    picture = view->grabFramebuffer();
    EXPECT_GT(count(picture, orange), 20);
    EXPECT_GT(count(picture, red), 20);

    // Another file's: its solid alone, that face orange over the file's red.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("cube.stp"));
    ASSERT_TRUE(QFile::copy(
        QStringLiteral(KELVORNIS_SOURCE_DIR "/tests/geometry/data/placed_assembly.stp"), copy));
    form->OpenNamed(copy);
    select(40);
    ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
    EXPECT_TRUE(view->tessellation()->parts.empty());
    picture = view->grabFramebuffer();
    EXPECT_GT(count(picture, orange), 500);
    EXPECT_GT(count(picture, red), 500);
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

// A tessellated face: drawn from the file's triangles, orange where it projects; the mouse names
// it and a click selects its line.
TEST_F(View3DTest, TheFilesOwnTrianglesShowTheFaceAndLeadBackToItsLine)
{
    form->OpenNamed(
        QStringLiteral(KELVORNIS_SOURCE_DIR "/tests/geometry/data/tessellated_box.stp"));
    select(33); // the front, given as a strip
    TView3D *view = form->Dock3D->view();
    ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
    EXPECT_EQ(view->tessellation()->faces.size(), 6u);
    EXPECT_EQ(view->message(), QString());
    const QPointF front = view->project(*view->highlightCentre());
    const QImage picture = view->grabFramebuffer();
    EXPECT_TRUE(orange(picture.pixel((front * picture.devicePixelRatio()).toPoint())));
    if (!qEnvironmentVariableIsEmpty("KELVORNIS_VIEW3D_TESSELLATED_PICTURE"))
        picture.save(qEnvironmentVariable("KELVORNIS_VIEW3D_TESSELLATED_PICTURE"));

    select(32);                           // the top: the front is grey now
    QTest::mouseMove(view, QPoint(2, 2)); // from elsewhere: the last test may have left it there
    QTest::mouseMove(view, front.toPoint());
    (void)QTest::qWaitFor(
        [&] { return form->statusBar()->currentMessage().contains(QStringLiteral("#33")); }, 2000);
    EXPECT_EQ(form->statusBar()->currentMessage(),
              QStringLiteral("Fläche #33 COMPLEX_TRIANGULATED_FACE"));
    QTest::mouseClick(view, Qt::LeftButton, {}, front.toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->ItemIndex() == rowOf(33); }, 5000));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

// A face whose triangles name a point it does not have: the others are drawn, the view says
// which face is missing and why.
TEST_F(View3DTest, AFaceWithBadIndicesIsNamedInTheViewWithTheReason)
{
    QFile box(QStringLiteral(KELVORNIS_SOURCE_DIR "/tests/geometry/data/tessellated_box.stp"));
    ASSERT_TRUE(box.open(QIODevice::ReadOnly));
    QByteArray bytes = box.readAll();
    bytes.replace("((1,3,2),(1,4,3))", "((1,3,2),(1,4,30))");
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("bad.stp"));
    QFile bad(name);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(bytes);
    bad.close();
    form->OpenNamed(name);
    select(40);
    TView3D *view = form->Dock3D->view();
    ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
    EXPECT_EQ(view->tessellation()->triangleCount(), 10u);
    EXPECT_EQ(view->message(),
              QStringLiteral("1 Fläche ist nicht gezeigt\n"
                             "#31: Dreieck 2 nennt Punkt 30, die Fläche hat 8 Punkte"));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

// Answers the next question the window asks with the button of that caption; what it asked.
std::shared_ptr<QString> answerNextQuestion(const QString &button)
{
    auto asked = std::make_shared<QString>();
    // The window's: one never answered ends with the test's window, not in the next test.
    auto *timer = new QTimer(Form1);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        *asked = box->text();
        for (QAbstractButton *b : box->buttons())
            if (b->text() == button)
                b->click();
        timer->deleteLater();
    });
    timer->start();
    return asked;
}

TEST_F(View3DTest, AboveTheSetNumberOfFacesItAsksFirst)
{
    form->Dock3D->AskAboveFaces = 7; // the block has 8
    auto asked = answerNextQuestion(QStringLiteral("Nicht zeigen"));
    select(170);
    EXPECT_EQ(*asked, QStringLiteral("#232 MANIFOLD_SOLID_BREP hat 8 Flächen. Das Vorbereiten kann "
                                     "eine Weile dauern (Esc bricht ab). Trotzdem zeigen?"));
    EXPECT_EQ(form->Dock3D->view()->tessellation(), nullptr);
    EXPECT_EQ(form->Dock3D->view()->message(),
              QStringLiteral("#232 MANIFOLD_SOLID_BREP mit 8 Flächen wird nicht gezeigt."));

    asked = answerNextQuestion(QStringLiteral("Zeigen"));
    select(158);
    EXPECT_FALSE(asked->isEmpty());
    ASSERT_NE(form->Dock3D->view()->tessellation(), nullptr)
        << form->Dock3D->view()->message().toStdString();
    EXPECT_EQ(form->Dock3D->view()->tessellation()->faces.size(), 8u);

    // At the number itself: no question.
    form->Dock3D->AskAboveFaces = 8;
    select(1); // away from the solid, so that it is prepared again
    asked = answerNextQuestion(QStringLiteral("Nicht zeigen"));
    select(170);
    EXPECT_TRUE(asked->isEmpty());
    EXPECT_NE(form->Dock3D->view()->tessellation(), nullptr);
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

// The question waits for its answer without holding the window: another line selected meanwhile
// takes its place, and the question goes unanswered.
TEST_F(View3DTest, ALineSelectedWhileTheQuestionIsOpenReplacesIt)
{
    form->Dock3D->AskAboveFaces = 7;
    form->ListBox1->setItemIndex(rowOf(170));
    const auto openQuestion
        = [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; };
    ASSERT_TRUE(QTest::qWaitFor(openQuestion, 10000));
    const QPointer<QMessageBox> question
        = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    EXPECT_TRUE(form->Dock3D->preparing());
    EXPECT_FALSE(form->Work().busy());

    select(1); // APPLICATION_CONTEXT
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return question.isNull() || !question->isVisible(); }, 10000));
    EXPECT_FALSE(form->Dock3D->preparing());
    EXPECT_EQ(form->Dock3D->view()->tessellation(), nullptr);
    EXPECT_EQ(form->Dock3D->view()->message(),
              QStringLiteral("#1 gehört zu keiner Begrenzungsflächendarstellung (B-rep)"));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

// Esc while a solid is prepared: the view says it was cancelled, no dialog, and the next line
// selected is shown as ever.
TEST_F(View3DTest, EscWhilePreparingCancelsAndTheWindowStaysUsable)
{
    const QString arm = QStringLiteral(KELVORNIS_CORPUS_DIR "/arm.step");
    ASSERT_TRUE(kelvornis::test::isCorpusFile(arm.toStdString()));
    form->OpenNamed(arm);
    // Esc as soon as the view says it prepares.
    QTimer esc;
    esc.setInterval(1);
    bool pressed = false;
    QObject::connect(&esc, &QTimer::timeout, form, [&] {
        if (!pressed && form->Dock3D->view()->message().startsWith(QStringLiteral("Bereite"))) {
            pressed = true;
            QTest::keyClick(form, Qt::Key_Escape);
        }
    });
    esc.start();
    select(844); // the solid of 283 faces

    esc.stop();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form->Dock3D->view()->message() == QStringLiteral("Abgebrochen"); }, 10000))
        << form->Dock3D->view()->message().toStdString();
    EXPECT_EQ(form->Dock3D->view()->tessellation(), nullptr);

    select(840); // a solid of 61 faces
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return form->Dock3D->view()->tessellation() != nullptr; }, 10000))
        << form->Dock3D->view()->message().toStdString();
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    std::optional<kelvornis::test::XvfbServer> xvfb;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        xvfb.emplace();
        g_skipReason = xvfb->failure();
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Mesa's software renderer, whatever the machine has.
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    kelvornis::installTruncationGuard();
    int status = 0;
    {
        ::testing::InitGoogleTest(&argc, argv);
        if (!g_skipReason.empty()) {
            status = RUN_ALL_TESTS();
        } else {
            QApplication application(argc, argv);
            status = RUN_ALL_TESTS();
        }
    }
    return status;
}
