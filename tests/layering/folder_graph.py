#!/usr/bin/env python3
"""The folder graph of platform/, read from its #include lines; exits 1 on a cycle.

Each quoted include is placed by the folder of the header it names (spelt from platform/, as the
library writes them, or from the including file's own folder). An edge joins the including
file's folder to that folder; a strongly connected set of two or more folders is a cycle, printed
with the include lines that make each of its edges. With --app, the demo's sources may include
platform.h and their own headers only.

  folder_graph.py <platform dir> [--app <app dir>] [--print]
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
SOURCES = ('.h', '.cpp', '.inc')


def quoted_includes(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    for m in INCLUDE.finditer(text):
        yield text.count('\n', 0, m.start()) + 1, m.group(1)


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCES):
                yield os.path.join(folder, name)


def folder_graph(root):
    """{folder: {folder it includes: [(file, line, include), ...]}}, folders relative to root."""
    graph = {}
    for path in source_files(root):
        here = os.path.relpath(os.path.dirname(path), root)
        graph.setdefault(here, {})
        for line, name in quoted_includes(path):
            for base in (root, os.path.dirname(path)):
                target = os.path.join(base, name)
                if os.path.isfile(target):
                    break
            else:
                continue  # not a file of this tree (the compiler reports it if it is wrong)
            there = os.path.relpath(os.path.dirname(os.path.normpath(target)), root)
            if there != here:
                graph[here].setdefault(there, []).append((os.path.relpath(path, root), line, name))
    return graph


def strongly_connected(graph):
    """Tarjan's algorithm, iteratively; the sets of two or more folders."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, {})))))
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            else:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    members = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        members.append(member)
                        if member == node:
                            break
                    if len(members) > 1:
                        found.append(sorted(members))
    return found


def cycle_in(graph, members):
    """One cycle through the first member: a breadth-first walk inside the set back to it."""
    inside = set(members)
    start = members[0]
    parent = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for nxt in sorted(graph.get(node, {})):
            if nxt == start:
                path = [node]
                while parent[path[-1]] is not None:
                    path.append(parent[path[-1]])
                return path[::-1] + [start]
            if nxt in inside and nxt not in parent:
                parent[nxt] = node
                queue.append(nxt)
    return members + [start]


def check_app(app):
    """Quoted includes of the demo that are neither platform.h nor one of its own files."""
    wrong = []
    for path in source_files(app):
        for line, name in quoted_includes(path):
            own = os.path.isfile(os.path.join(os.path.dirname(path), name))
            if name != 'platform.h' and not own:
                wrong.append(f'{os.path.relpath(path, app)}:{line}: #include "{name}"')
    return wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('platform')
    parser.add_argument('--app')
    parser.add_argument('--print', action='store_true', help='print every folder edge')
    args = parser.parse_args()

    graph = folder_graph(args.platform)
    if not any(graph.values()):
        print(f'no include between folders under {args.platform}: nothing was checked')
        return 1
    if args.print:
        for folder in sorted(graph):
            print(f'{folder} -> {", ".join(sorted(graph[folder])) or "-"}')

    failed = False
    for members in strongly_connected(graph):
        failed = True
        cycle = cycle_in(graph, members)
        print('folder cycle: ' + ' -> '.join(cycle))
        for a, b in zip(cycle, cycle[1:]):
            for file, line, name in graph[a][b][:3]:
                print(f'  {file}:{line}: #include "{name}"')
    if args.app:
        wrong = check_app(args.app)
        for entry in wrong:
            print(f'app past platform.h: {entry}')
        failed = failed or bool(wrong)
    if not failed:
        edges = sum(len(v) for v in graph.values())
        print(f'{len(graph)} folders, {edges} edges between them, no cycle')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
