#!/usr/bin/env python3
"""Checks that the source tree keeps its layers: core/ below everything and free of Qt; each
layer of step/ including only the layers below it; a layer's internal/ headers included by
that layer alone; no Qt below ui/. Prints each breach as FILE:LINE and exits 1 if there is one."""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))

# What each folder may include of the project's own headers (besides its own folder).
ALLOWED = {
    'core': {'core'},
    'step/read': {'core', 'step/read'},
    'step/schema': {'core', 'step/read', 'step/schema'},
    'step/graph': {'core', 'step/read', 'step/schema', 'step/graph'},
    'step/check': {'core', 'step/read', 'step/schema', 'step/graph', 'step/check'},
    'step/model': {'core', 'step/read', 'step/schema', 'step/graph', 'step/model'},
}
NO_QT = ('core', 'step', 'geometry', 'cli')
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')

def area_of(path):
    for area in sorted(ALLOWED, key=len, reverse=True):
        if path == area or path.startswith(area + '/'):
            return area
    return None

def folder_of(header):
    for area in sorted(ALLOWED, key=len, reverse=True):
        if header.startswith(area + '/'):
            return area
    return None

internal = {}  # bare name of an internal header -> its layer
for layer in ALLOWED:
    d = os.path.join(ROOT, layer, 'internal')
    if os.path.isdir(d):
        for name in os.listdir(d):
            internal[name] = layer

breaches = []
for top in ('core', 'step', 'geometry', 'cli', 'ui', 'app', 'python', 'tests', 'bench', 'fuzz'):
    for dirpath, _, names in os.walk(os.path.join(ROOT, top)):
        for name in names:
            if not name.endswith(('.h', '.cpp')):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, ROOT).replace(os.sep, '/')
            area = area_of(rel)
            with open(full, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header = m.group(1)
                    where = f'{rel}:{number}'
                    if rel.startswith(NO_QT) and re.match(r'Q[A-Z]|Qt', header):
                        breaches.append(f'{where}: Qt below ui/: {header}')
                    if '/internal/' in header:
                        breaches.append(f'{where}: an internal header named by path: {header}')
                    base = header.rsplit('/', 1)[-1]
                    if '/' not in header and base in internal and area != internal[base]:
                        breaches.append(f'{where}: {header} is internal to {internal[base]}')
                    target = folder_of(header)
                    if area and target and target not in ALLOWED[area]:
                        breaches.append(f'{where}: {area} may not include {header}')
                    if area and header.startswith(('ui/', 'app/', 'cli/', 'python/', 'geometry/')):
                        breaches.append(f'{where}: {area} may not include {header}')
for b in breaches:
    print(b)
sys.exit(1 if breaches else 0)
