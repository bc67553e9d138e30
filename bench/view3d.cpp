// kelvornis-bench-view3d: what the 3D view takes to prepare a picture, on a real file. For a face,
// solid #840 when the file has it, and the solid with the most faces (or the records given with
// --record): the scope found in the reader's tables, the closure written into memory, Open
// CASCADE's read, transfer and mesh, and the arrays; the median of --runs runs, the mesh made in
// parallel and on one thread.
//
// Then, in the window (on the display given, else an Xvfb of its own with Mesa's software
// OpenGL): the time from selecting each solid's line to its picture on screen, and the longest
// the GUI thread went without handling a 5 ms timer meanwhile; and the redraw of 100,000
// triangles (milliseconds a frame: the drawing alone, and from the view asking for the frame to
// the buffer swap that hands it to the window system), the first frame (the upload) and the
// mouse's face lookup over them. The targets of the window (on arm.step: a 61-face solid within
// 0.4 s, the largest within 1 s, the GUI thread never blocked over 50 ms, a redraw within a frame
// at 60 Hz) are printed next to them; nothing is asserted.
//
//   kelvornis-bench-view3d [--file FILE] [--runs N] [--record N ...] [--no-window]

#include "common.h"

#include "core/document.h"
#include "geometry/scope.h"
#include "geometry/tessellation.h"
#include "step/read/records.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#ifdef KELVORNIS_BENCH_WINDOW
#include "ui/KelvornisUnit1.h"
#include "ui/view3d.h"
#include "ui/view3dpane.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>
#include <QWindow>

#include "support.h"

#include <ctime>
#endif

using namespace kelvornis;

namespace {

struct Figures
{
    double scope = 0;
    geometry::TessellationTimes times;
    std::size_t faces = 0;
    std::size_t triangles = 0;
    double total() const
    {
        return scope + times.writeSeconds + times.readSeconds + times.transferSeconds
               + times.meshSeconds + times.arraySeconds;
    }
};

Figures measure(const step::Records &records, step::RecordIndex r, bool parallel, int runs)
{
    std::vector<Figures> all;
    for (int i = 0; i < runs; ++i) {
        Figures f;
        const auto start = kbench::Clock::now();
        const geometry::Scope scope = geometry::scopeOf(records, r);
        f.scope = kbench::secondsSince(start);
        geometry::TessellationOptions options;
        options.parallel = parallel;
        const geometry::Tessellation mesh = geometry::tessellate(records, scope, options, &f.times);
        f.faces = mesh.faces.size();
        f.triangles = mesh.triangleCount();
        all.push_back(f);
    }
    std::sort(all.begin(), all.end(),
              [](const Figures &a, const Figures &b) { return a.total() < b.total(); });
    return all[all.size() / 2];
}

#ifdef KELVORNIS_BENCH_WINDOW

// Runs the event loop for about ms milliseconds, or until done() holds.
template<typename Done> bool waitFor(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The longest time the GUI thread left a 5 ms timer waiting, the time since its last tick
// included.
double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The longest time the GUI thread left a 5 ms timer waiting, and the processor time the GUI
// thread itself used in that gap: the rest of it the thread waited for the processor (a machine
// under load), not for the view's work.
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_cpu = threadCpuSeconds();
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    double longestMs() const { return m_longestMs; }
    double longestCpuMs() const { return m_longestCpuMs; }
    double mostCpuMs() const { return m_mostCpuMs; }

private:
    void tick()
    {
        const double gap = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuSeconds();
        const double used = (cpu - m_cpu) * 1e3;
        m_clock.restart();
        m_cpu = cpu;
        if (gap > m_longestMs) {
            m_longestMs = gap;
            m_longestCpuMs = used;
        }
        m_mostCpuMs = std::max(m_mostCpuMs, used);
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_cpu = 0;
    double m_longestMs = 0;
    double m_longestCpuMs = 0;
    double m_mostCpuMs = 0;
};

// The view, its drawing timed to the end of the GPU's work.
class TimedView : public TView3D
{
public:
    double paintMs = 0;
    double paintCpuMs = 0;    // of the whole process (the renderer's threads too)
    double paintThreadMs = 0; // of the GUI thread, which prepares the vertices

protected:
    void paintGL() override
    {
        QElapsedTimer clock;
        clock.start();
        const double cpu = kbench::processCpuSeconds();
        const double thread = threadCpuSeconds();
        TView3D::paintGL();
        glFinish();
        paintMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        paintCpuMs = (kbench::processCpuSeconds() - cpu) * 1e3;
        paintThreadMs = (threadCpuSeconds() - thread) * 1e3;
    }
};

// A sphere of 50 mm in columns x rows quads, two triangles each, as faces of 1,000 triangles;
// one face highlighted, the faces' seams as lines. closed: drawn as a closed solid (its back
// left out), else as an open shell (both sides).
std::shared_ptr<geometry::Tessellation> sphere(std::uint32_t columns, std::uint32_t rows,
                                               bool closed)
{
    auto mesh = std::make_shared<geometry::Tessellation>();
    mesh->closed = closed; // its triangles are wound outwards
    constexpr float kRadius = 50;
    const double pi = std::acos(-1.0);
    for (std::uint32_t r = 0; r <= rows; ++r) {
        const double theta = pi * r / rows;
        for (std::uint32_t c = 0; c <= columns; ++c) {
            const double phi = 2 * pi * c / columns;
            const float n[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)),
                                static_cast<float>(std::sin(theta) * std::sin(phi)),
                                static_cast<float>(std::cos(theta))};
            for (const float v : n) {
                mesh->positions.push_back(v * kRadius);
                mesh->normals.push_back(v);
            }
        }
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            const std::uint32_t a = r * (columns + 1) + c, b = a + 1, d = a + columns + 1,
                                e = d + 1;
            mesh->triangles.insert(mesh->triangles.end(), {a, d, b, b, d, e});
        }
    }
    constexpr std::uint32_t kPerFace = 1000;
    for (std::uint32_t t = 0; t < mesh->triangleCount(); t += kPerFace) {
        geometry::Tessellation::Face face;
        face.record = t / kPerFace;
        face.firstTriangle = t;
        face.triangleCount = std::min<std::uint32_t>(
            kPerFace, static_cast<std::uint32_t>(mesh->triangleCount()) - t);
        face.meshed = true;
        face.highlighted = t == 0;
        mesh->faces.push_back(face);
    }
    for (std::uint32_t c = 0; c < columns; c += 10) {
        geometry::Tessellation::Edge edge;
        edge.firstPoint = static_cast<std::uint32_t>(mesh->linePoints.size() / 3);
        for (std::uint32_t r = 0; r <= rows; ++r) {
            const std::size_t v = (r * (columns + 1) + c) * 3;
            mesh->linePoints.insert(mesh->linePoints.end(), &mesh->positions[v],
                                    &mesh->positions[v] + 3);
        }
        edge.pointCount = rows + 1;
        mesh->edges.push_back(edge);
    }
    for (int k = 0; k < 3; ++k) {
        mesh->min[k] = mesh->highlightMin[k] = -kRadius;
        mesh->max[k] = mesh->highlightMax[k] = kRadius;
    }
    return mesh;
}

void redrawFigures(bool closed)
{
    auto mesh = sphere(250, 200, closed);
    TimedView view;
    view.resize(800, 600);
    view.show();
    if (!waitFor([&] { return view.isValid() && view.surface()->isExposed(); }, 10000)
        || !view.hasContext()) {
        std::printf("redraw: no OpenGL context (%s)\n", view.message().toLocal8Bit().constData());
        return;
    }
    // Each frame timed to the moment its swap returned, not to when the waiting loop notices.
    QElapsedTimer clock;
    clock.start();
    int swapped = 0;
    double swappedAtMs = 0;
    QObject::connect(&view, &TView3D::frameSwapped, [&] {
        ++swapped;
        swappedAtMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    });
    // A small shape first: the renderer compiles its programs for the first drawing of a kind,
    // once in the process, which is not the upload's to pay.
    int before = swapped;
    view.setTessellation(sphere(10, 10, closed), true);
    waitFor([&] { return swapped > before; }, 10000);
    waitFor([] { return false; }, 200);

    clock.restart();
    GapMeter meter;
    before = swapped;
    view.setTessellation(mesh, true);
    waitFor([&] { return swapped > before; }, 10000);
    const double first = swappedAtMs;
    const double firstPaint = view.paintMs;
    const double firstPaintThread = view.paintThreadMs;
    meter.stop();

    std::vector<double> paint;
    std::vector<double> paintCpu;
    std::vector<double> paintThread;
    std::vector<double> frame;
    const TView3D::Direction directions[]
        = {TView3D::Direction::Top, TView3D::Direction::Front, TView3D::Direction::Right,
           TView3D::Direction::Isometric};
    for (int i = 0; i < 60; ++i) {
        clock.restart();
        before = swapped;
        view.setDirection(directions[i % 4]);
        waitFor([&] { return swapped > before; }, 10000);
        frame.push_back(swappedAtMs);
        paint.push_back(view.paintMs);
        paintCpu.push_back(view.paintCpuMs);
        paintThread.push_back(view.paintThreadMs);
    }
    std::sort(paint.begin(), paint.end());
    std::sort(paintCpu.begin(), paintCpu.end());
    std::sort(paintThread.begin(), paintThread.end());
    std::sort(frame.begin(), frame.end());

    clock.restart();
    constexpr int kLookups = 50;
    for (int i = 0; i < kLookups; ++i)
        (void)view.faceAt(QPointF(400 + i, 300));
    const double lookup = static_cast<double>(clock.nsecsElapsed()) / 1e6 / kLookups;

    std::printf(
        "redraw of %zu triangles, %s, at %d x %d (%s): drawing %.1f ms a frame (median; "
        "longest %.1f), from the update to the frame on screen %.1f ms (median; longest "
        "%.1f), %.0f frames a second; a frame at 60 Hz is 16.7 ms: %s\n",
        mesh->triangleCount(), closed ? "a closed solid" : "an open shell", view.width(),
        view.height(),
        reinterpret_cast<const char *>(view.context()->functions()->glGetString(GL_RENDERER)),
        paint[paint.size() / 2], paint.back(), frame[frame.size() / 2], frame.back(),
        1000.0 / frame[frame.size() / 2], kbench::verdict(frame[frame.size() / 2] <= 1000.0 / 60));
    std::printf("  the drawing's processor time (median): %.1f ms, %.1f ms of it on the GUI thread "
                "(the rest the renderer's threads); wall times grow with the machine's load\n",
                paintCpu[paintCpu.size() / 2], paintThread[paintThread.size() / 2]);
    std::printf(
        "  first frame (with the upload) %.1f ms, its drawing %.1f ms (%.1f ms processor time "
        "on the GUI thread), the GUI thread's longest gap %.1f ms; the face under the mouse "
        "found in %.1f ms\n",
        first, firstPaint, firstPaintThread, meter.longestMs(), lookup);
}

// The window: each record's line selected with the 3D view shown, until its picture is on
// screen; between the runs a line outside any solid, so that each run prepares the solid anew.
void windowFigures(const std::string &file,
                   const std::vector<std::pair<std::string, std::uint64_t>> &solids, int runs)
{
    TApplication application;
    application.setExceptionDisplay([](const QString &, const QString &text) {
        std::fprintf(stderr, "kelvornis-bench-view3d: %s\n", text.toLocal8Bit().constData());
    });
    application.CreateForm(Form1);
    TForm1 *form = Form1;
    form->show();
    form->OpenNamed(QString::fromLocal8Bit(file.c_str()));
    form->Ansicht3D1->action()->trigger();
    if (!waitFor([&] { return form->Dock3D->view() && form->Dock3D->view()->isValid(); }, 10000)
        || !form->Dock3D->view()->hasContext()) {
        std::printf("window: no OpenGL context\n");
        Form1 = nullptr;
        return;
    }
    int swapped = 0;
    QObject::connect(form->Dock3D->view(), &TView3D::frameSwapped, [&] { ++swapped; });
    const auto rowOf = [&](const QString &prefix) {
        QAbstractItemModel *model = form->ListBox1->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString().startsWith(prefix))
                return row;
        return -1;
    };
    int away = -1;
    {
        QAbstractItemModel *model = form->ListBox1->model();
        for (int row = 0; row < model->rowCount() && away < 0; ++row)
            if (model->index(row, 0).data().toString().contains(QStringLiteral("=PRODUCT(")))
                away = row;
    }
    waitFor([] { return false; }, 300);
    std::printf("%-20s %9s %12s %12s %14s %14s %14s\n", "in the window", "#", "on screen",
                "(longest)", "GUI blocked", "(computing)", "most computing");
    for (const auto &[what, number] : solids) {
        const int row = rowOf(QStringLiteral("#%1=").arg(number));
        if (row < 0)
            continue;
        std::vector<double> onScreen;
        double blocked = 0;
        double blockedCpu = 0;
        double mostCpu = 0;
        for (int run = 0; run < runs; ++run) {
            if (away >= 0) {
                form->ListBox1->setItemIndex(away);
                waitFor([&] { return form->Dock3D->view()->tessellation() == nullptr; }, 10000);
                waitFor([] { return false; }, 100);
            }
            GapMeter meter;
            QElapsedTimer clock;
            clock.start();
            const int before = swapped;
            form->ListBox1->setItemIndex(row);
            waitFor(
                [&] { return form->Dock3D->view()->tessellation() != nullptr && swapped > before; },
                60000);
            onScreen.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
            meter.stop();
            if (meter.longestMs() > blocked) {
                blocked = meter.longestMs();
                blockedCpu = meter.longestCpuMs();
            }
            mostCpu = std::max(mostCpu, meter.mostCpuMs());
        }
        std::sort(onScreen.begin(), onScreen.end());
        std::printf("%-20s %9llu %10.3f s %10.3f s %11.0f ms %11.0f ms %11.0f ms\n", what.c_str(),
                    static_cast<unsigned long long>(number), onScreen[onScreen.size() / 2],
                    onScreen.back(), blocked, blockedCpu, mostCpu);
    }
    std::printf("the median (and longest) of %d runs from the selection to the picture on screen; "
                "the GUI thread's longest gap over all runs (target: 50 ms), the processor time it "
                "used in that gap, and the most it used between two ticks\n",
                runs);
    Form1 = nullptr; // the application object owns its main window and deletes it
}

#endif

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"The 3D view's preparation times on a real file"};
    std::string file = KELVORNIS_BENCH_FILE;
    int runs = 5;
    std::vector<std::uint64_t> wanted;
    app.add_option("--file", file, "The STEP file")->check(CLI::ExistingFile);
    app.add_option("--runs", runs, "Runs of each measurement (the median is printed)")
        ->check(CLI::Range(1, 1000));
    app.add_option("--record", wanted,
                   "Records to prepare, by number (default: a face, #840, the largest solid)");
    bool noWindow = false;
    app.add_flag("--no-window", noWindow, "Only the preparation, without the window and OpenGL");
    CLI11_PARSE(app, argc, argv);

    kbench::warmPageCache(file);
    auto start = kbench::Clock::now();
    step::ReadOptions options;
    options.inverse = true;
    const step::Records records = step::Records::read(Document::open(file), options);
    std::printf("file %s: %zu records read in %.3f s (once, before any picture)\n", file.c_str(),
                records.size(), kbench::secondsSince(start));

    std::vector<std::pair<std::string, step::RecordIndex>> targets;
    if (!wanted.empty()) {
        for (const std::uint64_t n : wanted) {
            if (const auto r = records.find(step::RecordNumber(n)))
                targets.emplace_back("#" + std::to_string(n), *r);
            else
                std::fprintf(stderr, "kelvornis-bench-view3d: #%llu is not defined\n",
                             static_cast<unsigned long long>(n));
        }
    } else {
        std::optional<step::RecordIndex> face;
        std::optional<step::RecordIndex> largest;
        std::size_t largestFaces = 0;
        for (step::RecordIndex r = 0; r < records.size(); ++r) {
            const geometry::Role role = geometry::roleOf(records, r);
            if (role == geometry::Role::Face && !face)
                face = r;
            if (role == geometry::Role::Solid) {
                const std::size_t faces = geometry::scopeOf(records, r).faceCount;
                if (faces > largestFaces) {
                    largestFaces = faces;
                    largest = r;
                }
            }
        }
        if (face)
            targets.emplace_back("a face", *face);
        if (const auto r = records.find(step::RecordNumber(840));
            r && geometry::roleOf(records, *r) == geometry::Role::Solid)
            targets.emplace_back("solid #840", *r);
        if (largest)
            targets.emplace_back("the largest solid", *largest);
    }

    std::printf("%-20s %9s %6s %9s %7s %7s %8s %8s %7s %7s %8s\n", "record", "#", "faces",
                "triangles", "scope", "write", "read", "transfer", "mesh", "arrays", "total");
    for (const auto &[what, r] : targets) {
        for (const bool parallel : {true, false}) {
            const Figures f = measure(records, r, parallel, runs);
            std::printf("%-20s %9llu %6zu %9zu %7.4f %7.4f %8.4f %8.4f %7.4f %7.4f %8.4f  (%s)\n",
                        what.c_str(), static_cast<unsigned long long>(records.number(r).value()),
                        f.faces, f.triangles, f.scope, f.times.writeSeconds, f.times.readSeconds,
                        f.times.transferSeconds, f.times.meshSeconds, f.times.arraySeconds,
                        f.total(), parallel ? "mesh in parallel" : "mesh on one thread");
        }
    }
    std::printf("seconds; the median of %d runs. Targets on arm.step: 61 faces within 0.4 s, the "
                "largest solid within 1 s of the selection (with drawing).\n",
                runs);

#ifdef KELVORNIS_BENCH_WINDOW
    if (noWindow)
        return 0;
    std::optional<test::XvfbServer> xvfb;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        xvfb.emplace();
        if (!xvfb->running()) {
            std::printf("window: no display and no Xvfb to start; skipped\n");
            return 0;
        }
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    {
        QApplication application(argc, argv);
        std::vector<std::pair<std::string, std::uint64_t>> solids;
        for (const auto &[what, r] : targets)
            if (geometry::roleOf(records, r) == geometry::Role::Solid)
                solids.emplace_back(what, records.number(r).value());
        windowFigures(file, solids, runs);
        redrawFigures(false);
        redrawFigures(true);
    }
#else
    (void)noWindow;
    std::printf("window: built without the window's 3D view; skipped\n");
#endif
    return 0;
}
