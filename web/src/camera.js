// The page's camera: the desktop's free-flight camera (a position and a
// frame of forward, right and up, moved by `step` and turned by `turn` a
// frame while a key is held, its start pose and speeds the desktop's), and
// what a mouse or a finger does with it: orbit about a pivot (the star, or
// the body followed), pan across the view, and zoom toward the pivot.
import * as THREE from 'three';

const Z_AXIS = new THREE.Vector3(0, 0, 1);

export function makeCamera() {
  const camera = {
    position: new THREE.Vector3(),
    forward: new THREE.Vector3(),
    right: new THREE.Vector3(),
    up: new THREE.Vector3(),
    step: 0.005,
    turn: 0.01,
  };
  resetCamera(camera);
  return camera;
}

// The desktop's start view, looking at the star.
export function resetCamera(camera) {
  camera.position.set(0.76433146, -1.6676066, 0.64245677);
  camera.forward.set(-0.3987698, 0.7630099, -0.5087202);
  camera.right.set(0.88626206, 0.46318406, 0.0);
  camera.up.set(-0.23563099, 0.45085937, 0.86093104);
  lookAt(camera, new THREE.Vector3(0, 0, 0));
}

export function move(camera, direction, amount) {
  camera.position.addScaledVector(camera[direction], amount);
}

// Turns two of the frame's vectors about the third (or any axis).
function turnAbout(camera, axis, angle, first, second) {
  const turning = new THREE.Quaternion().setFromAxisAngle(axis.clone().normalize(), angle);
  camera[first].applyQuaternion(turning);
  camera[second].applyQuaternion(turning);
}

export const yaw = (camera, sign) => turnAbout(camera, camera.up, sign * camera.turn, 'forward', 'right');
export const pitch = (camera, sign) => turnAbout(camera, camera.right, sign * camera.turn, 'forward', 'up');
export const roll = (camera, sign) => turnAbout(camera, camera.forward, -sign * camera.turn, 'up', 'right');

// Aims at the point, level with +z; nothing changes where no level frame
// exists (the point is the eye, or straight above or below it).
export function lookAt(camera, point) {
  const aim = point.clone().sub(camera.position);
  if (!(aim.length() > 0) || !Number.isFinite(aim.length())) return;
  aim.normalize();
  const right = new THREE.Vector3().crossVectors(aim, Z_AXIS);
  if (!(right.length() > 1e-6)) return;
  right.normalize();
  camera.forward.copy(aim);
  camera.right.copy(right);
  camera.up.crossVectors(right, aim).normalize();
}

// A drag of (dx, dy) pixels turns the camera about the pivot: sideways
// about the z axis, up and down about the camera's right.
export function orbit(camera, pivot, dx, dy) {
  const angle = 0.005;
  const around = new THREE.Quaternion().setFromAxisAngle(Z_AXIS, -dx * angle);
  const over = new THREE.Quaternion().setFromAxisAngle(camera.right.clone().normalize(), -dy * angle);
  const turning = around.multiply(over);
  const offset = camera.position.clone().sub(pivot).applyQuaternion(turning);
  camera.position.copy(pivot).add(offset);
  for (const v of [camera.forward, camera.right, camera.up]) v.applyQuaternion(turning).normalize();
}

// Moves the view with the pointer: (dx, dy) pixels at `pixelsPerUnit`.
export function pan(camera, dx, dy, pixelsPerUnit) {
  if (!(pixelsPerUnit > 0)) return;
  camera.position.addScaledVector(camera.right, -dx / pixelsPerUnit);
  camera.position.addScaledVector(camera.up, dy / pixelsPerUnit);
}

// Toward the pivot (factor < 1) or away (> 1), along the line of sight.
export function zoom(camera, pivot, factor) {
  const distance = camera.position.distanceTo(pivot);
  const along = Math.max(distance, camera.step);
  camera.position.addScaledVector(camera.forward, along * (1 - factor));
}

// The whole system in view (f), or seen from straight above (u): the
// distance at which a sphere of the system's reach fills the narrower
// field of view, as on the desktop.
export function frameSystem(camera, reach, aspect, fromAbove) {
  const halfHeight = (35 * Math.PI) / 180;
  const halfWidth = Math.atan(Math.tan(halfHeight) * aspect);
  const half = Math.min(halfWidth, halfHeight);
  const distance = (1.08 * reach) / Math.sin(half);
  if (fromAbove) {
    camera.position.set(0, 0, distance);
    camera.forward.set(0, 0, -1);
    camera.right.set(1, 0, 0);
    camera.up.set(0, 1, 0);
  } else {
    camera.position.copy(camera.forward).multiplyScalar(-distance);
    lookAt(camera, new THREE.Vector3(0, 0, 0));
  }
}

// The camera as text for a link, and back: x y z and the forward and up vectors.
export function cameraToText(camera) {
  const numbers = [...camera.position.toArray(), ...camera.forward.toArray(), ...camera.up.toArray()];
  return numbers.map((v) => Number(v.toPrecision(7))).join(',');
}

export function cameraFromText(camera, text) {
  const numbers = String(text).split(',').map(Number);
  if (numbers.length !== 9 || !numbers.every(Number.isFinite)) return false;
  const forward = new THREE.Vector3(...numbers.slice(3, 6));
  const up = new THREE.Vector3(...numbers.slice(6, 9));
  const right = new THREE.Vector3().crossVectors(forward, up);
  if (!(forward.length() > 0) || !(right.length() > 1e-6)) return false;
  camera.position.set(...numbers.slice(0, 3));
  camera.forward.copy(forward.normalize());
  camera.right.copy(right.normalize());
  camera.up.crossVectors(camera.right, camera.forward).normalize();
  return true;
}
