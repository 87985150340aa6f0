# Imports a binary glTF of tarvolk into Blender and checks, frame by frame, that frame K's
# object holds the model's points of frame K at the model's own (x, y, z), as Blender's
# importer turns glTF's +Y up into its +Z up: every model point of frame K is a vertex of
# the object, and every vertex of its lines is such a point; and that at the middle of
# frame K's time frame K's object alone has scale 1. The model's points come from the
# plot-data files TESTnn.DAT of two runs of the same frames (the border square left out):
# one at --yaw 0 --pitch 0, whose picture x and z are the model's x and z shifted by the
# view offsets (SHIFTX, SHIFTZ), and one at --yaw 90 --pitch 0, whose picture x is the
# model's y shifted by SHIFTY and whose z is again the model's; the two draw the same
# points in the same order.
# Usage: blender -b --factory-startup --python blender_check.py -- FILE.glb XZDIR YDIR SHIFTX SHIFTY SHIFTZ DELAY
import glob
import sys

import numpy

numpy.bool = bool  # Blender 3.4's glTF importer still uses the alias NumPy 1.24 removed
import bpy  # noqa: E402

glb, xz_dir, y_dir, shift_x, shift_y, shift_z, delay = sys.argv[sys.argv.index('--') + 1:]
shift_x, shift_y, shift_z = float(shift_x), float(shift_y), float(shift_z)
delay = int(delay)
TOLERANCE = 2e-5  # the plot data's six decimals, and the file's floats

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=glb)
objects = sorted((o for o in bpy.data.objects if o.name.startswith('frame-')),
                 key=lambda o: int(o.name.split('-')[1]))
failures = []


def picture_points(folder, k):
    with open(f'{folder}/TEST{k:02d}.DAT') as f:
        polylines = [p for p in f.read().split('\n\n') if p.strip()]
    points = []
    for polyline in polylines[:-1]:  # the border square is the last
        for line in polyline.splitlines():
            points.append(tuple(map(float, line.split())))
    return numpy.array(points)


def model_points(k):
    front, side = picture_points(xz_dir, k), picture_points(y_dir, k)
    if front.shape != side.shape or numpy.abs(front[:, 1] - side[:, 1]).max() > 1e-6:
        failures.append(f'frame {k}: the two plot-data runs do not draw the same points')
        return None
    return numpy.column_stack((front[:, 0] - shift_x, side[:, 0] - shift_y, front[:, 1] - shift_z))


def nearest(points, to):
    return numpy.sqrt(((points[:, None, :] - to[None, :, :]) ** 2).sum(axis=2)).min(axis=1)


frame_count = len(glob.glob(f'{xz_dir}/TEST*.DAT'))
if [o.name for o in objects] != [f'frame-{k}' for k in range(1, frame_count + 1)]:
    failures.append(f'the frame objects are {[o.name for o in objects]}, not frame-1 to '
                    f'frame-{frame_count}')
for k, obj in enumerate(objects, start=1):
    mesh = obj.data
    vertices = numpy.array([tuple(v.co) for v in mesh.vertices])
    in_edges = sorted({i for e in mesh.edges for i in e.vertices
                       if not any(i in p.vertices for p in mesh.polygons)})
    line_vertices = vertices[in_edges]
    model = model_points(k)
    if model is None:
        continue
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
    # The importer puts glTF's time t at Blender's frame t x fps (time 0 at frame 0), which
    # need not be a whole frame: the middle of frame K's time, as a frame and a subframe.
    at = (k - 0.5) * delay / 100 * fps
    scene.frame_set(int(at), subframe=at - int(at))
    shown = [o.name for o in objects if abs(o.matrix_world.to_scale().x - 1) < 1e-6]
    if shown != [f'frame-{k}']:
        failures.append(f'at frame {k}\'s time Blender shows {shown}')

for f in failures:
    print('FAIL ' + f)
print(f'checked {len(objects)} frames: ' + ('ok' if not failures else f'{len(failures)} failures'))
sys.exit(1 if failures else 0)
