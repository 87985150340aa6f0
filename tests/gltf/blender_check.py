# Imports a binary glTF of tarvolk into Blender and checks, frame by frame, that frame K's
# object holds the model's points of frame K: every point of the plot-data file TESTnn.DAT
# of a run at --yaw 0 --pitch 0 (x and z of the model shifted by the view offsets; the
# border square left out) is a vertex of the object in Blender's x and z (glTF's +Y up is
# Blender's +Z, glTF's x is Blender's x), and every vertex of its lines is such a point;
# and that at the middle of frame K's time frame K's object alone has scale 1.
# Usage: blender -b --factory-startup --python blender_check.py -- FILE.glb DATDIR SHIFTX SHIFTZ DELAY
import sys

import numpy

numpy.bool = bool  # Blender 3.4's glTF importer still uses the alias NumPy 1.24 removed
import bpy  # noqa: E402

glb, datdir, shift_x, shift_z, delay = sys.argv[sys.argv.index('--') + 1:]
shift_x, shift_z, delay = float(shift_x), float(shift_z), int(delay)
TOLERANCE = 2e-5  # the plot data's six decimals, and the file's floats

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=glb)
objects = sorted((o for o in bpy.data.objects if o.name.startswith('frame-')),
                 key=lambda o: int(o.name.split('-')[1]))
failures = []


def dat_points(k):
    with open(f'{datdir}/TEST{k:02d}.DAT') as f:
        polylines = [p for p in f.read().split('\n\n') if p.strip()]
    points = []
    for polyline in polylines[:-1]:  # the border square is the last
        for line in polyline.splitlines():
            x, z = map(float, line.split())
            points.append((x - shift_x, z - shift_z))
    return numpy.array(points)


def nearest(points, to):
    return numpy.sqrt(((points[:, None, :] - to[None, :, :]) ** 2).sum(axis=2)).min(axis=1)


if not objects:
    failures.append('no frame objects')
for k, obj in enumerate(objects, start=1):
    mesh = obj.data
    vertices = numpy.array([(v.co.x, v.co.z) for v in mesh.vertices])
    in_edges = sorted({i for e in mesh.edges for i in e.vertices
                       if not any(i in p.vertices for p in mesh.polygons)})
    line_vertices = vertices[in_edges]
    model = dat_points(k)
    if len(line_vertices) == 0:
        failures.append(f'frame {k}: no lines')
        continue
    far = nearest(model, vertices).max()
    if far > TOLERANCE:
        failures.append(f'frame {k}: a model point is {far} from every vertex')
    far = nearest(line_vertices, model).max()
    if far > TOLERANCE:
        failures.append(f'frame {k}: a line vertex is {far} from every model point')
    if len(mesh.polygons) == 0:
        failures.append(f'frame {k}: no faces')

scene = bpy.context.scene
fps = scene.render.fps / scene.render.fps_base
for k in range(1, len(objects) + 1):
    scene.frame_set(int(round((k - 0.5) * delay / 100 * fps)) + 1)
    shown = [o.name for o in objects if abs(o.matrix_world.to_scale().x - 1) < 1e-6]
    if shown != [f'frame-{k}']:
        failures.append(f'at frame {k}\'s time Blender shows {shown}')

for f in failures:
    print('FAIL ' + f)
print(f'checked {len(objects)} frames: ' + ('ok' if not failures else f'{len(failures)} failures'))
sys.exit(1 if failures else 0)
