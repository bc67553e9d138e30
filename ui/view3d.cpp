#include "ui/view3d.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLWindow>
#include <QPainter>
#include <QSurfaceFormat>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

using kelvornis::geometry::Tessellation;
using kelvornis::step::kUndefined;
using kelvornis::step::RecordIndex;

namespace {

// Lit from the eye, both sides of a face alike, so that an open shell or a face used the wrong
// way round does not show black. The light is reckoned at the vertices: one colour to
// interpolate instead of a normal and a colour halves what a software renderer sets up for each
// triangle, and a mesh fine enough to show a curved face shows no difference.
const char *const kVertexShader = R"(
attribute vec3 position;
attribute vec3 normal;
attribute vec3 color;
uniform mat4 mvp;
uniform mat3 normalMatrix;
uniform float pointSize;
uniform float lit;
varying vec3 vColor;
void main()
{
    gl_Position = mvp * vec4(position, 1.0);
    vColor = color;
    if (lit > 0.5) {
        float n = abs(normalize(normalMatrix * normal).z);
        vColor = color * (0.35 + 0.65 * n);
    }
    gl_PointSize = pointSize;
}
)";

const char *const kFragmentShader = R"(
varying vec3 vColor;
void main()
{
    gl_FragColor = vec4(vColor, 1.0);
}
)";

constexpr float kFace[3] = {0.70f, 0.71f, 0.74f};
constexpr float kFaceSelected[3] = {1.0f, 0.5f, 0.0f};
constexpr float kEdge[3] = {0.18f, 0.18f, 0.20f};
constexpr float kEdgeSelected[3] = {1.0f, 0.42f, 0.0f};
constexpr float kEdgeFaulty[3] = {0.90f, 0.05f, 0.05f};
constexpr int kStride = 9; // position, normal, colour

// Appends one vertex of kStride floats. The order must match the offsets of 0, 3 and 6 floats that
// paintGL gives the attributes.
void push(std::vector<float> &into, const float *position, const float *normal, const float *color)
{
    into.insert(into.end(), position, position + 3);
    into.insert(into.end(), normal, normal + 3);
    into.insert(into.end(), color, color + 3);
}

} // namespace

// The window the view draws into. The mouse it gets is handed on to the view, as if the view had
// had it itself; it takes no focus. A frame asked for is drawn when the event loop next gets to
// it, not after the few milliseconds a window's update request waits to gather more.
class TView3D::Surface : public QOpenGLWindow
{
public:
    explicit Surface(TView3D *view) : m_view(view)
    {
        setFlags(flags() | Qt::WindowDoesNotAcceptFocus);
        QSurfaceFormat format = requestedFormat();
        format.setDepthBufferSize(24);
        format.setStencilBufferSize(8); // for the painter's text
        setFormat(format);
        connect(this, &QOpenGLWindow::frameSwapped, view, &TView3D::frameSwapped);
    }

    void redraw()
    {
        update();
        if (m_wanted)
            return; // asked for already
        m_wanted = true;
        // Not exposed: the expose event draws it.
        if (isExposed())
            QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
    }

protected:
    void initializeGL() override { m_view->initializeGL(); }
    void paintGL() override
    {
        m_wanted = false;
        m_view->paintGL();
    }
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::UpdateRequest:
            // Ours or the platform's request (which update() makes too), whichever comes first,
            // draws the frame; the other would draw it again, the window being all dirty after
            // each frame.
            if (!m_wanted || !isExposed())
                return true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QPointF at = toView(mouse->position());
            QMouseEvent handed(mouse->type(), at, at, mouse->globalPosition(), mouse->button(),
                               mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
            handed.setTimestamp(mouse->timestamp());
            if (mouse->type() == QEvent::MouseButtonPress)
                m_view->setFocus(Qt::MouseFocusReason);
            QCoreApplication::sendEvent(m_view, &handed);
            return true;
        }
        case QEvent::Wheel: {
            const auto *wheel = static_cast<QWheelEvent *>(event);
            QWheelEvent handed(toView(wheel->position()), wheel->globalPosition(),
                               wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                               wheel->modifiers(), wheel->phase(), wheel->inverted(),
                               wheel->source(), wheel->pointingDevice());
            handed.setTimestamp(wheel->timestamp());
            QCoreApplication::sendEvent(m_view, &handed);
            return true;
        }
        case QEvent::Leave: {
            QEvent handed(QEvent::Leave);
            QCoreApplication::sendEvent(m_view, &handed);
            return true;
        }
        default:
            break;
        }
        return QOpenGLWindow::event(event);
    }

public:
    QWidget *container = nullptr; // holds this window inside the view

private:
    // A point of this window in the view's pixels: through the container's place in the view,
    // never through global positions, which a window restored by the window system may be told
    // late (the view would then look for faces where the mouse is not).
    QPointF toView(const QPointF &at) const
    {
        return container ? at + QPointF(container->pos()) : at;
    }

    TView3D *m_view;
    bool m_wanted = false; // a frame asked for and not yet drawn
};

TView3D::TView3D(QWidget *parent) : QWidget(parent), m_surface(new Surface(this))
{
    setMouseTracking(true);
    setMinimumSize(120, 90);
    setFocusPolicy(Qt::ClickFocus);
    QWidget *container = QWidget::createWindowContainer(m_surface, this);
    m_surface->container = container;
    // What reaches it is the view's.
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    container->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    setDirection(Direction::Isometric);
}

TView3D::~TView3D()
{
    if (m_glReady) {
        m_surface->makeCurrent();
        m_vertices.destroy();
        m_indices.destroy();
        m_program.removeAllShaders();
        m_surface->doneCurrent();
    }
}

QWindow *TView3D::surface() const
{
    return m_surface;
}

QOpenGLContext *TView3D::context() const
{
    return m_surface->context();
}

bool TView3D::isValid() const
{
    return m_surface->isValid();
}

QImage TView3D::grabFramebuffer()
{
    if (!m_surface->isValid())
        return {};
    // Drawn again into the back buffer and read from there before any swap: once the buffers are
    // swapped, what the back buffer holds is the window system's to decide.
    m_surface->makeCurrent();
    const qreal ratio = m_surface->devicePixelRatio();
    glViewport(0, 0, static_cast<int>(m_surface->width() * ratio),
               static_cast<int>(m_surface->height() * ratio));
    paintGL();
    return m_surface->grabFramebuffer();
}

void TView3D::redraw()
{
    m_surface->redraw();
}

void TView3D::setTessellation(std::shared_ptr<const Tessellation> mesh, bool fit)
{
    m_mesh = std::move(mesh);
    m_dirty = true;
    m_hovered = kUndefined;
    if (m_mesh && m_mesh->min[0] <= m_mesh->max[0]) {
        m_radius = 0.5f
                   * QVector3D(m_mesh->max[0] - m_mesh->min[0], m_mesh->max[1] - m_mesh->min[1],
                               m_mesh->max[2] - m_mesh->min[2])
                         .length();
        m_radius = std::max(m_radius, 1e-3f);
        if (fit)
            showSelection();
    }
    redraw();
}

void TView3D::setMessage(const QString &message)
{
    m_message = message;
    redraw();
}

void TView3D::fitBox(const float *min, const float *max, float context)
{
    const QVector3D low(min[0], min[1], min[2]);
    const QVector3D high(max[0], max[1], max[2]);
    m_centre = (low + high) / 2;
    // The box's sphere, with a margin, fills the shorter side; a small selection keeps some of
    // its surroundings in the picture.
    const float radius = std::max((high - low).length() / 2, m_radius * context);
    const float aspect
        = height() > 0 ? static_cast<float>(width()) / static_cast<float>(height()) : 1.0f;
    m_halfHeight = radius * 1.15f / std::min(1.0f, aspect);
    redraw();
}

void TView3D::showSelection()
{
    if (m_mesh && m_mesh->highlightMin[0] <= m_mesh->highlightMax[0])
        fitBox(m_mesh->highlightMin, m_mesh->highlightMax, 0.45f);
}

void TView3D::showAll()
{
    if (m_mesh && m_mesh->min[0] <= m_mesh->max[0])
        fitBox(m_mesh->min, m_mesh->max, 0.0f);
}

void TView3D::setDirection(Direction direction)
{
    // From the centre towards the eye, and the picture's up; z is up in the model.
    QVector3D towardsEye;
    QVector3D up(0, 0, 1);
    switch (direction) {
    case Direction::Isometric:
        towardsEye = QVector3D(1, -1, 1);
        break;
    case Direction::Top:
        towardsEye = QVector3D(0, 0, 1);
        up = QVector3D(0, 1, 0);
        break;
    case Direction::Front:
        towardsEye = QVector3D(0, -1, 0);
        break;
    case Direction::Right:
        towardsEye = QVector3D(1, 0, 0);
        break;
    }
    m_orientation = QQuaternion::fromDirection(towardsEye.normalized(), up);
    redraw();
}

QMatrix4x4 TView3D::viewMatrix() const
{
    QMatrix4x4 view;
    // Qt multiplies each step on the right, so a point is first moved by the centre and then
    // turned. The conjugate is the inverse rotation only for a unit quaternion.
    view.rotate(m_orientation.conjugated());
    view.translate(-m_centre);
    return view;
}

QMatrix4x4 TView3D::projectionMatrix() const
{
    const float aspect
        = height() > 0 ? static_cast<float>(width()) / static_cast<float>(height()) : 1.0f;
    const float depth = m_radius * 4 + (m_centre - QVector3D()).length();
    QMatrix4x4 projection;
    projection.ortho(-m_halfHeight * aspect, m_halfHeight * aspect, -m_halfHeight, m_halfHeight,
                     -depth, depth);
    return projection;
}

QPointF TView3D::project(const QVector3D &point) const
{
    const QVector3D ndc = (projectionMatrix() * viewMatrix()).map(point);
    // Normalized coordinates run from -1 to 1 with y upwards, widget coordinates from 0 with y
    // downwards, hence the flipped sign.
    return {(ndc.x() + 1) / 2.0 * width(), (1 - ndc.y()) / 2.0 * height()};
}

QVector3D TView3D::unproject(const QPointF &at) const
{
    const float aspect
        = height() > 0 ? static_cast<float>(width()) / static_cast<float>(height()) : 1.0f;
    const float x = static_cast<float>(2 * at.x() / std::max(1, width()) - 1);
    const float y = static_cast<float>(1 - 2 * at.y() / std::max(1, height()));
    const QVector3D right = m_orientation.rotatedVector(QVector3D(1, 0, 0));
    const QVector3D up = m_orientation.rotatedVector(QVector3D(0, 1, 0));
    return m_centre + right * (x * m_halfHeight * aspect) + up * (y * m_halfHeight);
}

// Tests every triangle against a ray through the widget position and returns the record of the
// face nearest to the viewer, or kUndefined. The cost grows with the mesh, and hovering pays it on
// each mouse move.
RecordIndex TView3D::faceAt(const QPointF &at) const
{
    if (!m_mesh)
        return kUndefined;
    const QVector3D origin = unproject(at);
    // All rays are parallel, away from the viewer, as the projection has no perspective.
    const QVector3D direction = m_orientation.rotatedVector(QVector3D(0, 0, -1));
    const auto &p = m_mesh->positions;
    const auto &t = m_mesh->triangles;
    float nearest = std::numeric_limits<float>::max();
    std::uint32_t hit = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
        const QVector3D a(p[t[i] * 3], p[t[i] * 3 + 1], p[t[i] * 3 + 2]);
        const QVector3D b(p[t[i + 1] * 3], p[t[i + 1] * 3 + 1], p[t[i + 1] * 3 + 2]);
        const QVector3D c(p[t[i + 2] * 3], p[t[i + 2] * 3 + 1], p[t[i + 2] * 3 + 2]);
        // Möller–Trumbore, both sides.
        const QVector3D e1 = b - a;
        const QVector3D e2 = c - a;
        const QVector3D q = QVector3D::crossProduct(direction, e2);
        const float det = QVector3D::dotProduct(e1, q);
        // The triangle is seen edge on or has no area; dividing by det would give useless values.
        if (std::fabs(det) < 1e-12f)
            continue;
        const float inv = 1 / det;
        const QVector3D s = origin - a;
        const float u = QVector3D::dotProduct(s, q) * inv;
        if (u < 0 || u > 1)
            continue;
        const QVector3D r = QVector3D::crossProduct(s, e1);
        const float v = QVector3D::dotProduct(direction, r) * inv;
        if (v < 0 || u + v > 1)
            continue;
        // The ray starts on the plane through the centre, so a hit in front of that plane has a
        // negative distance. It counts too: the smallest signed value is the nearest to the
        // viewer.
        const float distance = QVector3D::dotProduct(e2, r) * inv;
        if (distance < nearest) {
            nearest = distance;
            hit = static_cast<std::uint32_t>(i / 3);
        }
    }
    if (hit == std::numeric_limits<std::uint32_t>::max())
        return kUndefined;
    const Tessellation::Face *face = m_mesh->faceOfTriangle(hit);
    return face ? face->record : kUndefined;
}

bool TView3D::highlightInSight() const
{
    if (!m_mesh)
        return false;
    std::vector<std::uint32_t> marked;
    for (const Tessellation::Face &face : m_mesh->faces) {
        if (face.highlighted) {
            for (std::uint32_t k = 0; k < face.triangleCount; ++k)
                marked.push_back(face.firstTriangle + k);
        }
    }
    if (marked.empty())
        return true; // edges and vertices are drawn over the faces
    // A few of its triangles, spread over it: each ray from the eye costs a pass over all
    // triangles.
    constexpr std::size_t kSamples = 12;
    const std::size_t step = std::max<std::size_t>(1, marked.size() / kSamples);
    const auto &p = m_mesh->positions;
    const QRectF shown(QPointF(0, 0), QSizeF(size()));
    for (std::size_t i = 0; i < marked.size(); i += step) {
        QVector3D centre;
        for (std::uint32_t j = 0; j < 3; ++j) {
            const std::uint32_t n = m_mesh->triangles[marked[i] * 3 + j];
            centre += QVector3D(p[n * 3], p[n * 3 + 1], p[n * 3 + 2]) / 3;
        }
        const QPointF at = project(centre);
        if (!shown.contains(at))
            continue;
        const RecordIndex record = faceAt(at);
        for (const Tessellation::Face &face : m_mesh->faces) {
            if (face.highlighted && face.record == record && record != kUndefined)
                return true;
        }
    }
    return false;
}

bool TView3D::turnToHighlight()
{
    if (highlightInSight())
        return true;
    const auto centre = highlightCentre();
    if (!centre)
        return true;
    // Looked at from where its faces face on the whole, or, where they face all ways (a
    // cylinder all round), from the outside of the shape through it.
    QVector3D facing;
    const auto &p = m_mesh->positions;
    for (const Tessellation::Face &face : m_mesh->faces) {
        if (!face.highlighted)
            continue;
        for (std::uint32_t k = face.firstTriangle; k < face.firstTriangle + face.triangleCount;
             ++k) {
            QVector3D v[3];
            for (std::uint32_t j = 0; j < 3; ++j) {
                const std::uint32_t n = m_mesh->triangles[k * 3 + j];
                v[j] = QVector3D(p[n * 3], p[n * 3 + 1], p[n * 3 + 2]);
            }
            QVector3D normal = QVector3D::crossProduct(v[1] - v[0], v[2] - v[0]);
            // The stored normals say which way is out; the winding need not.
            const std::uint32_t first = m_mesh->triangles[k * 3];
            const QVector3D stored(m_mesh->normals[first * 3], m_mesh->normals[first * 3 + 1],
                                   m_mesh->normals[first * 3 + 2]);
            if (QVector3D::dotProduct(normal, stored) < 0)
                normal = -normal;
            facing += normal; // its length is twice the area
        }
    }
    const QVector3D middle((m_mesh->min[0] + m_mesh->max[0]) / 2,
                           (m_mesh->min[1] + m_mesh->max[1]) / 2,
                           (m_mesh->min[2] + m_mesh->max[2]) / 2);
    QVector3D normal = facing.normalized();
    if (facing.length() < 1e-6f || !std::isfinite(normal.x()))
        normal = (*centre - middle).normalized();
    if (normal.length() < 0.5f)
        normal = m_orientation.rotatedVector(QVector3D(0, 0, 1));
    const auto lookFrom = [this](const QVector3D &towardsEye) {
        // Up stays up where it can: z, else y.
        QVector3D up(0, 0, 1);
        if (std::fabs(QVector3D::dotProduct(up, towardsEye)) > 0.95f)
            up = QVector3D(0, 1, 0);
        m_orientation = QQuaternion::fromDirection(towardsEye, up);
        showSelection();
        return highlightInSight();
    };
    // First the isometric corners it faces, nearest first, so that the shape is still seen in
    // the round around it; then straight from where it faces.
    std::vector<QVector3D> corners;
    for (const float x : {-1.0f, 1.0f})
        for (const float y : {-1.0f, 1.0f})
            for (const float z : {-1.0f, 1.0f})
                corners.push_back(QVector3D(x, y, z).normalized());
    std::sort(corners.begin(), corners.end(), [&normal](const QVector3D &a, const QVector3D &b) {
        return QVector3D::dotProduct(a, normal) > QVector3D::dotProduct(b, normal);
    });
    for (const QVector3D &corner : corners) {
        if (QVector3D::dotProduct(corner, normal) < 0.3f)
            break;
        if (lookFrom(corner))
            return true;
    }
    return lookFrom(normal);
}

std::optional<QVector3D> TView3D::highlightCentre() const
{
    if (!m_mesh)
        return std::nullopt;
    QVector3D sum;
    float area = 0;
    const auto &p = m_mesh->positions;
    for (const Tessellation::Face &face : m_mesh->faces) {
        if (!face.highlighted)
            continue;
        for (std::uint32_t k = face.firstTriangle; k < face.firstTriangle + face.triangleCount;
             ++k) {
            QVector3D v[3];
            for (std::uint32_t j = 0; j < 3; ++j) {
                const std::uint32_t n = m_mesh->triangles[k * 3 + j];
                v[j] = QVector3D(p[n * 3], p[n * 3 + 1], p[n * 3 + 2]);
            }
            const float a = QVector3D::crossProduct(v[1] - v[0], v[2] - v[0]).length() / 2;
            sum += (v[0] + v[1] + v[2]) / 3 * a;
            area += a;
        }
    }
    if (area <= 0)
        return std::nullopt;
    return sum / area;
}

void TView3D::initializeGL()
{
    // Resolves the GL functions for the current context and must come before any gl call.
    initializeOpenGLFunctions();
    m_glReady = m_program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader)
                && m_program.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader)
                && m_program.link();
    if (!m_glReady) {
        m_message = QStringLiteral("OpenGL steht nicht zur Verfügung: %1").arg(m_program.log());
        return;
    }
    m_vertices.create();
    m_indices.create();
    // The new buffers are empty, so a mesh that was set before now has to be uploaded at the next
    // paint.
    m_dirty = true;
}

void TView3D::upload()
{
    m_dirty = false;
    std::vector<float> buffer;
    std::vector<std::uint32_t> indices;
    m_triangleIndexCount = m_plainLineCount = m_markedLineCount = m_pointCount = 0;
    if (m_mesh) {
        const Tessellation &mesh = *m_mesh;
        const std::size_t vertexCount = mesh.positions.size() / 3;
        // A vertex belongs to one face: its colour is that face's, the file's where it gives
        // one, orange where it is selected.
        std::vector<const float *> colour(vertexCount, kFace);
        for (const Tessellation::Face &face : mesh.faces) {
            if (!face.highlighted && !face.coloured)
                continue;
            const float *c = face.highlighted ? kFaceSelected : face.colour;
            for (std::uint32_t k = face.firstTriangle * 3;
                 k < (face.firstTriangle + face.triangleCount) * 3; ++k)
                colour[mesh.triangles[k]] = c;
        }
        buffer.reserve(vertexCount * kStride + mesh.linePoints.size() * 6);
        for (std::size_t i = 0; i < vertexCount; ++i)
            push(buffer, &mesh.positions[i * 3], &mesh.normals[i * 3], colour[i]);
        indices = mesh.triangles;
        m_triangleIndexCount = static_cast<int>(indices.size());
        const float none[3] = {0, 0, 0};
        const auto addLines = [&](bool marked) {
            int count = 0;
            for (const Tessellation::Edge &edge : mesh.edges) {
                if ((edge.highlighted || edge.faulty) != marked)
                    continue;
                const float *c = edge.faulty        ? kEdgeFaulty
                                 : edge.highlighted ? kEdgeSelected
                                                    : kEdge;
                for (std::uint32_t k = edge.firstPoint; k + 1 < edge.firstPoint + edge.pointCount;
                     ++k) {
                    push(buffer, &mesh.linePoints[k * 3], none, c);
                    push(buffer, &mesh.linePoints[(k + 1) * 3], none, c);
                    count += 2;
                }
            }
            return count;
        };
        m_lineFirst = static_cast<int>(vertexCount);
        m_plainLineCount = addLines(false);
        m_markedLineFirst = m_lineFirst + m_plainLineCount;
        m_markedLineCount = addLines(true);
        m_pointFirst = m_markedLineFirst + m_markedLineCount;
        for (const Tessellation::Vertex &vertex : mesh.vertices) {
            push(buffer, vertex.position, none, kFaceSelected);
            ++m_pointCount;
        }
    }
    m_vertices.bind();
    m_vertices.allocate(buffer.data(), static_cast<int>(buffer.size() * sizeof(float)));
    m_indices.bind();
    m_indices.allocate(indices.data(), static_cast<int>(indices.size() * sizeof(std::uint32_t)));
}

void TView3D::paintGL()
{
    glClearColor(0.93f, 0.94f, 0.96f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (m_glReady && m_mesh) {
        if (m_dirty)
            upload();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        m_program.bind();
        m_vertices.bind();
        m_indices.bind();
        const QMatrix4x4 view = viewMatrix();
        m_program.setUniformValue("mvp", projectionMatrix() * view);
        m_program.setUniformValue("normalMatrix", view.normalMatrix());
        const int stride = kStride * static_cast<int>(sizeof(float));
        const int position = m_program.attributeLocation("position");
        const int normal = m_program.attributeLocation("normal");
        const int color = m_program.attributeLocation("color");
        m_program.enableAttributeArray(position);
        m_program.setAttributeBuffer(position, GL_FLOAT, 0, 3, stride);
        if (normal >= 0) {
            m_program.enableAttributeArray(normal);
            m_program.setAttributeBuffer(normal, GL_FLOAT, 3 * sizeof(float), 3, stride);
        }
        m_program.enableAttributeArray(color);
        m_program.setAttributeBuffer(color, GL_FLOAT, 6 * sizeof(float), 3, stride);

        // Faces pushed back a little, so that their boundaries show on them.
        m_program.setUniformValue("lit", 1.0f);
        m_program.setUniformValue("pointSize", 1.0f);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
        // The back of a closed solid is never seen: left undrawn, about half of the triangles'
        // work on a software renderer.
        if (m_mesh->closed) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(GL_CCW);
        }
        glDrawElements(GL_TRIANGLES, m_triangleIndexCount, GL_UNSIGNED_INT, nullptr);
        glDisable(GL_CULL_FACE);
        glDisable(GL_POLYGON_OFFSET_FILL);

        m_program.setUniformValue("lit", 0.0f);
        glLineWidth(1.0f);
        glDrawArrays(GL_LINES, m_lineFirst, m_plainLineCount);
        if (m_markedLineCount > 0) {
            glLineWidth(3.0f);
            glDrawArrays(GL_LINES, m_markedLineFirst, m_markedLineCount);
            glLineWidth(1.0f);
        }
        if (m_pointCount > 0) {
            constexpr GLenum kProgramPointSize = 0x8642; // desktop OpenGL's GL_PROGRAM_POINT_SIZE
            glEnable(kProgramPointSize);
            m_program.setUniformValue("pointSize", 11.0f);
            glDisable(GL_DEPTH_TEST); // a vertex shows also where a face is in front of it
            glDrawArrays(GL_POINTS, m_pointFirst, m_pointCount);
            glDisable(kProgramPointSize);
        }
        m_program.disableAttributeArray(position);
        if (normal >= 0)
            m_program.disableAttributeArray(normal);
        m_program.disableAttributeArray(color);
        m_program.release();
        m_vertices.release();
        m_indices.release();
        glDisable(GL_DEPTH_TEST);
    }
    if (!m_message.isEmpty()) {
        QPainter painter(m_surface);
        const QRect box = rect().adjusted(10, 10, -10, -10);
        painter.setPen(QColor(0x30, 0x30, 0x30));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_message);
    }
}

void TView3D::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = m_lastAt = event->position();
    m_moved = false;
    const bool pan
        = event->button() == Qt::RightButton
          || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))
          || (event->button() == Qt::MiddleButton && (event->modifiers() & Qt::ShiftModifier));
    m_drag = pan ? Drag::Pan
             : (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton)
                 ? Drag::Orbit
                 : Drag::None;
    event->accept();
}

void TView3D::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (m_drag == Drag::None) {
        const RecordIndex record = faceAt(at);
        if (record != m_hovered) {
            m_hovered = record;
            emit faceHovered(record);
        }
        return;
    }
    if ((at - m_pressAt).manhattanLength() > 3)
        m_moved = true;
    if (!m_moved)
        return;
    const QPointF delta = at - m_lastAt;
    m_lastAt = at;
    if (m_drag == Drag::Orbit) {
        const float degreesPerPixel = 0.4f;
        m_orientation = m_orientation
                        * QQuaternion::fromAxisAndAngle(
                            0, 1, 0, -static_cast<float>(delta.x()) * degreesPerPixel)
                        * QQuaternion::fromAxisAndAngle(
                            1, 0, 0, -static_cast<float>(delta.y()) * degreesPerPixel);
        m_orientation.normalize();
    } else {
        const float perPixel = 2 * m_halfHeight / static_cast<float>(std::max(1, height()));
        const QVector3D right = m_orientation.rotatedVector(QVector3D(1, 0, 0));
        const QVector3D up = m_orientation.rotatedVector(QVector3D(0, 1, 0));
        m_centre -= right * (static_cast<float>(delta.x()) * perPixel)
                    - up * (static_cast<float>(delta.y()) * perPixel);
    }
    redraw();
}

void TView3D::mouseReleaseEvent(QMouseEvent *event)
{
    // A left press that became no drag picks a face. A click on the background emits nothing.
    const bool click = !m_moved && event->button() == Qt::LeftButton
                       && !(event->modifiers() & Qt::ShiftModifier);
    m_drag = Drag::None;
    if (click) {
        const RecordIndex record = faceAt(event->position());
        if (record != kUndefined)
            emit faceClicked(record);
    }
    event->accept();
}

void TView3D::wheelEvent(QWheelEvent *event)
{
    const float steps = static_cast<float>(event->angleDelta().y()) / 120.0f;
    if (steps == 0)
        return;
    // The point under the cursor stays where it is.
    const QVector3D fixed = unproject(event->position());
    const float factor = std::pow(0.85f, steps);
    m_halfHeight = std::clamp(m_halfHeight * factor, m_radius * 1e-4f, m_radius * 100);
    const QVector3D after = unproject(event->position());
    m_centre += fixed - after;
    redraw();
    event->accept();
}

void TView3D::leaveEvent(QEvent *event)
{
    if (m_hovered != kUndefined) {
        m_hovered = kUndefined;
        emit faceHovered(kUndefined);
    }
    QWidget::leaveEvent(event);
}
