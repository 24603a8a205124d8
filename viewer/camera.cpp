// The free-flight camera: a position and an orthonormal frame (forward,
// right, up) in single precision, moved and turned by fixed increments and
// loaded into the modelview matrix in two halves, rotation then translation,
// so that the sky can be drawn between them and never comes nearer.
//
// cos, sin and sqrt are taken in double on the float argument and rounded to
// float; every other operation is a float operation in the order written.
#include <GL/glu.h>

#include <cmath>

#include "viewer.h"

void Set_Vector(Vec3& v, float x, float y, float z)
{
    v.x = x;
    v.y = y;
    v.z = z;
}

void Copy_Vector(Vec3& dst, const Vec3& src) { dst = src; }

void Add_Vector(Vec3& a, const Vec3& b)
{
    a.x = a.x + b.x;
    a.y = a.y + b.y;
    a.z = a.z + b.z;
}

void Scale_Vector(Vec3& v, float k)
{
    v.x = v.x * k;
    v.y = v.y * k;
    v.z = v.z * k;
}

float Vector_Length(const Vec3& v)
{
    return static_cast<float>(std::sqrt(static_cast<double>((v.x * v.x + v.y * v.y) + v.z * v.z)));
}

void Normalise_Vector(Vec3& v) { Scale_Vector(v, 1.0f / Vector_Length(v)); }

void Rotation_Matrix(float m[9], const Vec3& axis, float angle)
{
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    m[0] = (x * x) * t + c;
    m[1] = (x * y) * t - z * s;
    m[2] = (x * z) * t + y * s;
    m[3] = (y * x) * t + z * s;
    m[4] = (y * y) * t + c;
    m[5] = (y * z) * t - x * s;
    m[6] = (z * x) * t - y * s;
    m[7] = (z * y) * t + x * s;
    m[8] = (z * z) * t + c;
}

void Transform_Vector(const Vec3& v, const float m[9], Vec3& out)
{
    out.x = (v.x * m[0] + v.y * m[1]) + v.z * m[2];
    out.y = (v.x * m[3] + v.y * m[4]) + v.z * m[5];
    out.z = (v.x * m[6] + v.y * m[7]) + v.z * m[8];
}

void Rotate_About_Axis(const Vec3& v, const Vec3& axis, float angle, Vec3& out)
{
    float matrix[9];
    Rotation_Matrix(matrix, axis, angle);
    Transform_Vector(v, matrix, out);
}

Camera camera;

Camera::Camera()
{
    Set_Vector(forward, -0.3987698f, 0.7630099f, -0.5087202f);
    Set_Vector(right, 0.88626206f, 0.46318406f, 0.0f);
    Set_Vector(up, -0.23563099f, 0.45085937f, 0.86093104f);
    Set_Vector(position, 0.76433146f, -1.6676066f, 0.64245677f);
    step = 0.005f;
    turn = 0.01f;
}

void Camera::Move(const Vec3& direction, float factor)
{
    Vec3 tempVec;
    Copy_Vector(tempVec, direction);
    Scale_Vector(tempVec, factor);
    Add_Vector(position, tempVec);
}

void Camera::Move_Forward() { Move(forward, step); }
void Camera::Move_Backward() { Move(forward, -step); }
void Camera::Strafe_Left() { Move(right, -step); }
void Camera::Strafe_Right() { Move(right, step); }

// Each result is stored before the second vector turns; the axis is untouched.
void Camera::Rotate(const Vec3& axis, Vec3& first, Vec3& second, float angle)
{
    Vec3 tempVec;
    Rotate_About_Axis(first, axis, angle, tempVec);
    Copy_Vector(first, tempVec);
    Rotate_About_Axis(second, axis, angle, tempVec);
    Copy_Vector(second, tempVec);
}

void Camera::Yaw_Left() { Rotate(up, forward, right, turn); }
void Camera::Yaw_Right() { Rotate(up, forward, right, -turn); }
void Camera::Pitch_Up() { Rotate(right, forward, up, turn); }
void Camera::Pitch_Down() { Rotate(right, forward, up, -turn); }
void Camera::Roll_Left() { Rotate(forward, up, right, -turn); }
void Camera::Roll_Right() { Rotate(forward, up, right, turn); }

void Camera::Halve_Step()
{
    if (step > 1e-6f) step = step / 2;
}

void Camera::Double_Step()
{
    if (step < 1) step = step * 2;
}

void Camera::Look_At(const Vec3& point)
{
    Vec3 aim;
    Set_Vector(aim, point.x - position.x, point.y - position.y, point.z - position.z);
    const float distance = Vector_Length(aim);
    if (!(distance > 0.0f) || !std::isfinite(distance)) return;
    Normalise_Vector(aim);

    const Vec3 z_axis = {0.0f, 0.0f, 1.0f};
    Vec3 level;
    Rotate_About_Axis(aim, z_axis, -1.5707964f, level);
    level.z = 0.0f;
    const float across = Vector_Length(level);
    if (!(across > 0.0f) || !std::isfinite(across)) return;  // straight above or below
    Normalise_Vector(level);

    forward = aim;
    right = level;
    Rotate_About_Axis(forward, right, 1.5707964f, up);
}

void Camera::Apply_View() const { gluLookAt(0.0, 0.0, 0.0, forward.x, forward.y, forward.z, up.x, up.y, up.z); }

void Camera::Apply_Position() const { glTranslatef(-position.x, -position.y, -position.z); }
