#pragma once

// The 3D view: a solid's triangles and edges (geometry/tessellation.h) drawn with OpenGL, what
// was selected in orange, the rest grey with its face boundaries; free and faulty edges red.
// Orbit with the left or middle button, pan with the right button (or Shift and the left),
// zoom with the wheel towards the cursor. A click on a face, an edge or a vertex reports its
// record; so does the mouse passing over one.
//
// The picture is drawn straight into a window of its own (an OpenGL window in a container), not
// into a texture the widget window then composes; that window hands the mouse on to the widget,
// so that the widget gets its events as any other does.

#include "geometry/tessellation.h"

#include <QImage>
#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QQuaternion>
#include <QString>
#include <QVector3D>
#include <QWidget>

#include <memory>
#include <optional>

class QOpenGLContext;
class QWindow;

class TView3D : public QWidget, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    enum class Direction { Isometric, Top, Front, Right };

    explicit TView3D(QWidget *parent = nullptr);
    ~TView3D() override;

    // What to draw; null shows nothing. Turns to the highlighted part when fit is set, else
    // keeps the camera.
    void setTessellation(std::shared_ptr<const kelvornis::geometry::Tessellation> mesh, bool fit);
    const kelvornis::geometry::Tessellation *tessellation() const { return m_mesh.get(); }
    // A text over the picture (a limit, a failure, "Bereite vor…"); empty for none.
    void setMessage(const QString &message);
    QString message() const { return m_message; }

    // Turns to what is highlighted (the whole shape when nothing is), or to all of it.
    void showSelection();
    void showAll();
    void setDirection(Direction direction);

    // Where a point of the model (millimetres) is on the widget, in its logical pixels.
    QPointF project(const QVector3D &point) const;
    // The record of the face at a point of the widget (nearest to the eye); kUndefined for
    // none.
    kelvornis::step::RecordIndex faceAt(const QPointF &at) const;
    // Whether some of the highlighted faces is seen (nearest to the eye at a point in the
    // picture); true when no face is highlighted.
    bool highlightInSight() const;
    // Turns the camera to the highlighted faces where none of them is seen (on the far side of
    // the shape, facing away): to look at them from where they face. False when they are still
    // hidden behind other faces.
    bool turnToHighlight();
    // The centre of the highlighted faces' triangles, weighted by area.
    std::optional<QVector3D> highlightCentre() const;
    // Whether an OpenGL context could be had; false leaves the view with its message.
    bool hasContext() const { return m_glReady; }

    // The window drawn into, and its OpenGL context: made when the window is first exposed,
    // null (and isValid() false) before.
    QWindow *surface() const;
    QOpenGLContext *context() const;
    bool isValid() const;
    // The picture as it is now, drawn again and read back; null without a context.
    QImage grabFramebuffer();

signals:
    // A click (without dragging) on a face: its record.
    void faceClicked(kelvornis::step::RecordIndex record);
    // The record of the face under the mouse; kUndefined when it left all faces.
    void faceHovered(kelvornis::step::RecordIndex record);
    // A frame handed to the screen (after the buffer swap).
    void frameSwapped();

protected:
    // Called with the surface's context current: once before the first frame, then for each
    // frame (and each grabFramebuffer()) to draw into its back buffer.
    virtual void initializeGL();
    virtual void paintGL();
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    class Surface;

    // A new frame, drawn as soon as the event loop gets to it.
    void redraw();
    void upload();
    // context: the least radius shown, as a part of the whole shape's.
    void fitBox(const float *min, const float *max, float context);
    QMatrix4x4 viewMatrix() const;
    QMatrix4x4 projectionMatrix() const;
    // The point of the plane through the centre, facing the eye, under a widget point.
    QVector3D unproject(const QPointF &at) const;

    Surface *m_surface = nullptr; // owned by its container, a child of this widget
    std::shared_ptr<const kelvornis::geometry::Tessellation> m_mesh;
    QString m_message;
    bool m_glReady = false;
    bool m_dirty = false;
    QOpenGLShaderProgram m_program;
    QOpenGLBuffer m_vertices{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_indices{QOpenGLBuffer::IndexBuffer};
    int m_triangleIndexCount = 0;
    // In m_vertices after the triangles' vertices: the lines of plain, highlighted and faulty
    // edges, then the highlighted vertices.
    int m_lineFirst = 0;
    int m_plainLineCount = 0;
    int m_markedLineFirst = 0;
    int m_markedLineCount = 0;
    int m_pointFirst = 0;
    int m_pointCount = 0;

    // The camera: it looks at m_centre from the direction m_orientation turns +z to, with m_up
    // the picture's up; m_halfHeight is half the picture's height in millimetres.
    QQuaternion m_orientation;
    QVector3D m_centre;
    float m_halfHeight = 50;
    float m_radius = 50; // of the whole shape, for the depth range

    enum class Drag { None, Orbit, Pan };
    Drag m_drag = Drag::None;
    QPointF m_pressAt;
    QPointF m_lastAt;
    bool m_moved = false;
    kelvornis::step::RecordIndex m_hovered = kelvornis::step::kUndefined;
};
