#!/usr/bin/env python3
"""Fails on an include of src/ that runs against the layering of the project.

Components: base <- core <- services <- shell <- app, the services in two tiers (those of the
first may be used by those of the second). Inside the application: state <- router <- domains <-
boot, where every folder of src/app other than state, router and boot is a domain. A component
may include itself and any component of a lower tier; components of one tier, and the domains,
may include each other as long as no cycle forms.

Usage: check_layering.py SRC_DIR
"""

import re
import sys
from pathlib import Path

TIERS = [
    ["base"],
    ["core"],
    ["store", "lang-ja", "accent", "jmdict", "dict-grammar", "assets", "media", "reading",
     "platform"],
    ["tts-kokoro", "asr-jp", "score-jp", "model-deepseek", "sync"],
    ["shell"],
    ["app"],
]
TIER_NAMES = ["base", "core", "services", "services", "shell", "app"]
COMPONENT_TIER = {c: i for i, tier in enumerate(TIERS) for c in tier}

APP_LAYERS = {"state": 0, "router": 1, "boot": 3}
DOMAIN_RANK = 2
APP_LAYER_NAMES = ["state", "router", "a domain", "boot"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".cc", ".hpp", ".cpp", ".inc"}


def app_rank(folder):
    return APP_LAYERS.get(folder, DOMAIN_RANK)


def find_cycle(edges):
    """One cycle of the graph {node: {node: where}} as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def describe_cycle(kind, cycle, edges):
    steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(cycle, cycle[1:])]
    return f"{kind} include each other in a cycle: " + "; ".join(steps)


def check(src):
    errors = []
    peer_edges = {}    # component -> component -> first place, within one tier
    domain_edges = {}  # domain -> domain -> first place

    for top in sorted(p for p in src.iterdir() if p.is_dir()):
        if top.name not in COMPONENT_TIER:
            errors.append(f"src/{top.name}: not a known component; add it to TIERS in "
                          "tests/layering/check_layering.py")
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        rel = path.relative_to(src)
        component = rel.parts[0]
        if component not in COMPONENT_TIER:
            continue
        tier = COMPONENT_TIER[component]
        app_folder = None
        if component == "app":
            if len(rel.parts) < 3:
                errors.append(f"src/{rel}: an application file belongs in a folder of src/app")
                continue
            app_folder = rel.parts[1]
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            included = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            where = f"src/{rel}:{line}"
            parts = included.split("/")
            if len(parts) == 1:
                continue  # beside the including file
            target = parts[0]
            if target not in COMPONENT_TIER:
                errors.append(f"{where}: includes {included}, which names no component")
                continue
            target_tier = COMPONENT_TIER[target]
            if target_tier > tier:
                errors.append(f"{where}: includes {included}: {component} ({TIER_NAMES[tier]}) "
                              f"may not include {target} ({TIER_NAMES[target_tier]})")
                continue
            if target_tier == tier and target != component:
                peer_edges.setdefault(component, {}).setdefault(target, where)
            if component != "app" or target != "app":
                continue
            if len(parts) < 3:
                errors.append(f"{where}: includes {included}, outside every folder of src/app")
                continue
            target_folder = parts[1]
            rank, target_rank = app_rank(app_folder), app_rank(target_folder)
            if target_rank > rank:
                errors.append(f"{where}: includes {included}: {APP_LAYER_NAMES[rank]} "
                              f"({app_folder}) may not include {APP_LAYER_NAMES[target_rank]} "
                              f"({target_folder}); the order is state <- router <- domains <- boot")
            elif rank == DOMAIN_RANK == target_rank and target_folder != app_folder:
                domain_edges.setdefault(app_folder, {}).setdefault(target_folder, where)

    cycle = find_cycle(peer_edges)
    if cycle:
        errors.append(describe_cycle("components", cycle, peer_edges))
    cycle = find_cycle(domain_edges)
    if cycle:
        errors.append(describe_cycle("application domains", cycle, domain_edges))
    return errors


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    src = Path(argv[1])
    if not src.is_dir():
        print(f"no such folder: {src}", file=sys.stderr)
        return 2
    errors = check(src)
    for error in errors:
        print(error)
    if errors:
        print(f"{len(errors)} layering violation(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
