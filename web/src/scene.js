// The picture, drawn with three.js on WebGL as the desktop draws it with
// OpenGL: the sky around the eye, the turning textured star lit by nothing,
// each body a textured sphere (its image by name, from Body_Image) lit from
// the star, the trails through every recorded position, and the osculating
// orbits. Coordinates are the model's, z up; the view is the camera's.
// Standing on a body (standing.js) that body is not drawn, and the trails
// are drawn as seen from it: each recorded position relative to where the
// body stood on was then, put at where it stands now, so that every point
// lies in the direction the other body had then, against the same stars;
// the star's trail too, its yearly path across the sky.
import * as THREE from 'three';

const SKY_SIZE = 10; // half the cube's side: any size within the near and far planes

// The desktop's skybox faces (viewer/window.cpp, Draw_Skybox): four corners
// each, texture corners (0,0) (1,0) (1,1) (0,1) in that order.
const SKY_FACES = [
  [[-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]], [[1, 1, 1], [1, 1, -1], [1, -1, -1], [1, -1, 1]],
  [[1, 1, -1], [-1, 1, -1], [-1, -1, -1], [1, -1, -1]], [[-1, -1, -1], [-1, -1, 1], [-1, 1, 1], [-1, 1, -1]],
  [[-1, 1, -1], [1, 1, -1], [1, 1, 1], [-1, 1, 1]], [[-1, -1, -1], [1, -1, -1], [1, -1, 1], [-1, -1, 1]],
];
const SKY_CORNERS = [[0, 0], [1, 0], [1, 1], [0, 1]];

function skyboxGeometry() {
  const positions = [];
  const uvs = [];
  for (const face of SKY_FACES) {
    for (const v of [0, 1, 2, 0, 2, 3]) {  // the quad as two triangles
      positions.push(...face[v]);
      uvs.push(...SKY_CORNERS[v]);
    }
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(positions, 3));
  geometry.setAttribute('uv', new THREE.Float32BufferAttribute(uvs, 2));
  return geometry;
}
const STAR_RADIUS = 0.2;

// Points per orbit: 128, fewer with many bodies (about 3200 in all, never
// below 32), as the desktop draws them.
export function orbitPointCount(bodies) {
  return Math.max(32, Math.min(128, Math.floor(3200 / Math.max(1, bodies))));
}

export function makeScene(canvas, simulation) {
  // No multisampling, as the desktop's window has none; with it a software
  // WebGL (SwiftShader) drew 99 bodies at 9.5 frames a second, not 16.5. The drawing buffer
  // is kept for the PNG, the video and the tests' look at the pixels.
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: false, preserveDrawingBuffer: true });
  renderer.setPixelRatio(1);
  const scene = new THREE.Scene();
  const view = new THREE.PerspectiveCamera(70, 1, 0.001, 500);
  view.up.set(0, 0, 1);

  const textures = new Map(); // image name -> { texture, colour }
  function imageOf(name) {
    if (textures.has(name)) return textures.get(name);
    let made = { texture: null, colour: new THREE.Color(1, 1, 1) };
    if (/^#[0-9a-fA-F]{6}$/.test(name)) {
      made.colour = new THREE.Color(name);
    } else {
      const image = simulation.decodeImage(name);
      if (image) {
        // Rows come bottom first, as GL (and so three.js without a flip) wants them.
        const texture = new THREE.DataTexture(image.pixels, image.width, image.height, THREE.RGBAFormat);
        texture.colorSpace = THREE.SRGBColorSpace;
        texture.magFilter = THREE.LinearFilter;
        texture.minFilter = THREE.LinearMipmapLinearFilter;
        texture.generateMipmaps = true;
        texture.wrapS = THREE.RepeatWrapping;
        texture.needsUpdate = true;
        // The trail's and orbit's colour: the image's mean, brightest channel 1.
        const sum = [0, 0, 0];
        for (let p = 0; p < image.pixels.length; p += 4) {
          sum[0] += image.pixels[p];
          sum[1] += image.pixels[p + 1];
          sum[2] += image.pixels[p + 2];
        }
        const top = Math.max(...sum);
        made = {
          texture,
          colour: top > 0 ? new THREE.Color(sum[0] / top, sum[1] / top, sum[2] / top) : new THREE.Color(1, 1, 1),
        };
      }
    }
    textures.set(name, made);
    return made;
  }

  // A sphere whose texture wraps about z, poles on the z axis, as GLU's.
  const sphere = new THREE.SphereGeometry(1, 30, 30).rotateX(Math.PI / 2);

  // The sky: the desktop's skybox, a cube about the eye whose six faces each
  // wear the whole star image, corner to corner, drawn behind everything.
  const sky = new THREE.Mesh(
    skyboxGeometry(),
    new THREE.MeshBasicMaterial({
      map: imageOf('images/stars.tga').texture, side: THREE.DoubleSide, depthTest: false, depthWrite: false,
    }),
  );
  sky.scale.setScalar(SKY_SIZE);
  sky.renderOrder = -1;
  sky.frustumCulled = false;
  scene.add(sky);

  const star = new THREE.Mesh(sphere, new THREE.MeshBasicMaterial({ map: imageOf('images/sun.tga').texture }));
  star.scale.setScalar(STAR_RADIUS);
  scene.add(star);
  scene.add(new THREE.PointLight(0xffffff, 2.5, 0, 0));
  scene.add(new THREE.AmbientLight(0xffffff, 0.12));

  let bodies = []; // per body j = 1..N: { mesh, trail, orbit }
  // The star's trail, drawn only from a body.
  const starTrail = new THREE.Line(new THREE.BufferGeometry(), new THREE.LineBasicMaterial());
  starTrail.geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(3 * 1024), 3));
  starTrail.frustumCulled = false;
  starTrail.visible = false;
  scene.add(starTrail);
  let trailStanding = 0; // the body the trails were made as seen from (0: none)
  let trailGeneration = -1;
  let trailRows = 0; // history rows already in the trails
  const drawn = { bodies: 0 };

  function clearBodies() {
    for (const body of bodies) {
      scene.remove(body.mesh, body.trail, body.orbit);
      body.mesh.material.dispose();
      body.trail.geometry.dispose();
      body.trail.material.dispose();
      body.orbit.geometry.dispose();
      body.orbit.material.dispose();
    }
    bodies = [];
  }

  // A new system: its bodies' spheres, trails and orbits.
  function setSystem() {
    clearBodies();
    const n = simulation.bodies();
    star.material.map = imageOf(simulation.image(0)).texture;
    star.material.color = simulation.image(0).startsWith('#') ? imageOf(simulation.image(0)).colour : new THREE.Color(1, 1, 1);
    star.material.needsUpdate = true;
    starTrail.material.color = imageOf(simulation.image(0)).colour;
    const points = orbitPointCount(n);
    for (let j = 1; j <= n; j++) {
      const look = imageOf(simulation.image(j));
      const mesh = new THREE.Mesh(
        sphere,
        new THREE.MeshLambertMaterial(look.texture ? { map: look.texture } : { color: look.colour }),
      );
      mesh.scale.setScalar(Math.max(simulation.radius(j), 1e-6));
      const trailGeometry = new THREE.BufferGeometry();
      trailGeometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(3 * 1024), 3));
      trailGeometry.setDrawRange(0, 0);
      const trail = new THREE.Line(trailGeometry, new THREE.LineBasicMaterial({ color: look.colour }));
      trail.frustumCulled = false;
      const orbitGeometry = new THREE.BufferGeometry();
      orbitGeometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(3 * points), 3));
      const orbit = new THREE.LineLoop(
        orbitGeometry,
        new THREE.LineBasicMaterial({ color: look.colour, transparent: true, opacity: 0.6 }),
      );
      orbit.frustumCulled = false;
      scene.add(mesh, trail, orbit);
      bodies.push({ mesh, trail, orbit, colour: look.colour });
    }
    drawn.bodies = n;
    trailGeneration = -1;
  }

  // The trails hold history rows first .. end - 1 (row 0, the start, is not
  // drawn, as on the desktop). Rows are appended as frames are made; a new
  // recording, a shorter trail or time backward builds them afresh.
  // Seen from body s, rows hold positions relative to it (row by row).
  function updateTrails(first, end, s) {
    const generation = simulation.historyGeneration();
    const fresh = generation !== trailGeneration || first !== updateTrails.first || end < trailRows || s !== trailStanding;
    const from = fresh ? first : trailRows;
    // Index 0 the star (only from a body), then body j + 1 at index j + 1.
    const trails = [s > 0 ? starTrail : null, ...bodies.map((body) => body.trail)];
    for (let k = 0; k < trails.length; k++) {
      if (trails[k] === null) continue;
      const geometry = trails[k].geometry;
      let attribute = geometry.getAttribute('position');
      const needed = 3 * (end - first);
      if (attribute.array.length < needed) {
        const grown = new Float32Array(Math.max(needed, 2 * attribute.array.length));
        if (!fresh) grown.set(attribute.array.subarray(0, 3 * (from - first)));
        attribute = new THREE.BufferAttribute(grown, 3);
        geometry.setAttribute('position', attribute);
      }
      const array = attribute.array;
      for (let r = from; r < end; r++) {
        const row = simulation.historyRowView(r);
        const i = 3 * (r - first);
        for (let c = 0; c < 3; c++) {
          const at = k === 0 ? 0 : row[3 * k - 2 + c];
          array[i + c] = s > 0 ? at - row[3 * s - 2 + c] : at;
        }
      }
      attribute.needsUpdate = true;
      geometry.setDrawRange(0, Math.max(0, end - first));
    }
    trailGeneration = generation;
    trailStanding = s;
    trailRows = end;
    updateTrails.first = first;
  }

  function updateOrbits() {
    const count = orbitPointCount(bodies.length);
    for (let j = 0; j < bodies.length; j++) {
      const points = simulation.orbitPoints(j + 1, count);
      const orbit = bodies[j].orbit;
      orbit.visible = points.length > 0;
      if (!orbit.visible) continue;
      const attribute = orbit.geometry.getAttribute('position');
      attribute.array.set(points);
      attribute.needsUpdate = true;
    }
  }

  // Sizes enlarged (z) in the picture last drawn.
  let enlarged = false;
  // The radius body j (1..N) is drawn with from an eye at `eye`: its own, or
  // with sizes enlarged the window's rule's.
  function drawnRadius(j, eye) {
    return enlarged ? simulation.enlargedRadius(j, [eye.x, eye.y, eye.z]) : simulation.radius(j);
  }

  // One picture of the drawn state; `look` says what is shown.
  function draw(camera, look) {
    const state = simulation.stateView();
    const t = state.length > 0 ? state[0] : 0;
    star.rotation.z = THREE.MathUtils.degToRad(t * 10);
    const s = look.standingBody > 0 && look.standingBody <= bodies.length && state.length > 0 ? look.standingBody : 0;
    enlarged = Boolean(look.sizesEnlarged) && state.length > 0;
    for (let j = 0; j < bodies.length; j++) {
      bodies[j].mesh.position.set(state[3 * j + 1], state[3 * j + 2], state[3 * j + 3]);
      bodies[j].mesh.scale.setScalar(Math.max(drawnRadius(j + 1, camera.position), 1e-6));
      bodies[j].mesh.visible = j + 1 !== s; // the body stood on is around the eye: drawn, it would hide all
    }
    // The trails seen from the body stood on are relative to it: placed where it is now.
    const now = s > 0 ? [state[3 * s - 2], state[3 * s - 1], state[3 * s]] : [0, 0, 0];
    for (const [j, body] of bodies.entries()) {
      body.trail.visible = look.trailsOn && j + 1 !== s; // the eye's own trail is the eye
      body.trail.position.set(...now);
    }
    starTrail.visible = look.trailsOn && s > 0;
    starTrail.position.set(...now);
    if (look.trailsOn) updateTrails(look.trailFirst, look.trailEnd, s);
    for (const body of bodies) body.orbit.visible = look.orbitsShown;
    if (look.orbitsShown) updateOrbits();

    view.position.copy(camera.position);
    const basis = new THREE.Matrix4().makeBasis(camera.right, camera.up, camera.forward.clone().negate());
    view.quaternion.setFromRotationMatrix(basis);
    sky.position.copy(camera.position);
    renderer.render(scene, view);
  }

  function resize(width, height) {
    renderer.setSize(width, height, false);
    view.aspect = width / Math.max(1, height);
    view.updateProjectionMatrix();
  }

  // Where body j (0 the star) is on the canvas: pixels from the top left,
  // its depth (0 near .. 1 far) and its radius in pixels; null behind the eye.
  function project(j, width, height) {
    const state = simulation.stateView();
    const centre = j === 0 ? new THREE.Vector3(0, 0, 0) : new THREE.Vector3(state[3 * j - 2], state[3 * j - 1], state[3 * j]);
    const radius = j === 0 ? STAR_RADIUS : drawnRadius(j, view.position);
    const inView = centre.clone().applyMatrix4(view.matrixWorldInverse);
    if (inView.z >= -view.near) return null;
    const p = centre.clone().project(view);
    const pixelsPerUnit = height / 2 / (Math.tan(THREE.MathUtils.degToRad(view.fov / 2)) * -inView.z);
    return {
      x: ((p.x + 1) / 2) * width,
      y: ((1 - p.y) / 2) * height,
      depth: (p.z + 1) / 2,
      radius: radius * pixelsPerUnit,
      pixelsPerUnit,
    };
  }

  // The points of body j's trail (0 the star's) as drawn, in the model's
  // coordinates: x y z each; none where it is hidden.
  function trailPoints(j) {
    const trail = j === 0 ? starTrail : bodies[j - 1]?.trail;
    if (!trail || !trail.visible) return [];
    const array = trail.geometry.getAttribute('position').array;
    const points = [];
    const count = Math.min(trail.geometry.drawRange.count, array.length / 3);
    for (let i = 0; i < 3 * count; i += 3) {
      points.push(array[i] + trail.position.x, array[i + 1] + trail.position.y, array[i + 2] + trail.position.z);
    }
    return points;
  }

  // The radius body j (1..N) is drawn with in the picture last drawn.
  const drawnScale = (j) => bodies[j - 1]?.mesh.scale.x ?? 0;

  return { draw, resize, setSystem, project, trailPoints, drawnScale, renderer, colourOf: (j) => bodies[j - 1]?.colour };
}
