#!/usr/bin/python3
"""Turns the rows of bench_umbrafix_quality (quality.csv) and the stage timings of
bench_umbrafix_floor (stages.json) in one folder into quality.md and quality.png.

Gains are PSNR differences to the noisy reference frame of the same burst; "worst" is the
smallest gain (or SSIM) and the slowest time over pictures and seeds."""
import csv
import json
import os
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

FORMAT_NAMES = {
    "0x501": "YUYV", "0x503": "UYVY", "0x601": "planar 4:2:0", "0x603": "planar 4:2:2",
    "0x801": "semi 4:2:0", "0x802": "semi 4:2:0 swapped", "0x803": "semi 4:2:2",
    "0x804": "semi 4:2:2 swapped",
}


def load_rows(folder):
    with open(os.path.join(folder, "quality.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        for key in ("psnr_y", "psnr_c", "ssim_y", "psnr_ghost", "ms_per_mp", "peak_mb", "sigma"):
            r[key] = float(r[key])
        r["frames"] = int(r["frames"])
    # The noisy reference of the same burst, for the gains.
    noisy = {burst_key(r): r for r in rows if r["method"] == "noisy"}
    for r in rows:
        n = noisy[burst_key(r)]
        r["gain_y"] = r["psnr_y"] - n["psnr_y"]
        r["gain_c"] = r["psnr_c"] - n["psnr_c"]
    return rows


def burst_key(r):
    return (r["table"], r["picture"], r["width"], r["format"], r["frames"], r["sigma"], r["seed"])


def method_order(methods):
    order = ["noisy", "oracle", "mean", "umbrafix L1", "umbrafix L4", "umbrafix L7", "umbrafix L10", "opencv"]
    return sorted(methods, key=lambda m: order.index(m) if m in order else len(order))


def mean(values):
    return sum(values) / len(values)


def summary(rows):
    return {
        "n": len(rows),
        "gain_y": (mean([r["gain_y"] for r in rows]), min(r["gain_y"] for r in rows)),
        "gain_c": (mean([r["gain_c"] for r in rows]), min(r["gain_c"] for r in rows)),
        "ssim": (mean([r["ssim_y"] for r in rows]), min(r["ssim_y"] for r in rows)),
        "ghost": (mean([r["psnr_ghost"] for r in rows]), min(r["psnr_ghost"] for r in rows)),
        "ms": (mean([r["ms_per_mp"] for r in rows]), max(r["ms_per_mp"] for r in rows)),
        "peak": max(r["peak_mb"] for r in rows),
    }


def pair(v, digits=2):
    return f"{v[0]:.{digits}f} / {v[1]:.{digits}f}"


def grouped(rows, key):
    groups = defaultdict(list)
    for r in rows:
        groups[key(r)].append(r)
    return groups


def noise_table(rows, out):
    out.append("## Noise levels (2 MP, 5 frames, planar 4:2:0)\n")
    out.append("Mean / worst over pictures and seeds. Gains in dB against the noisy reference frame; "
               "ghost = luma PSNR inside the moving patch's footprint; peak = largest extra resident "
               "memory of the method's process, output buffer included.\n")
    out.append("| method | sigma | runs | luma gain | chroma gain | luma SSIM | ghost PSNR | ms / MP | peak MB |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    groups = grouped([r for r in rows if r["table"] == "noise"], lambda r: (r["method"], r["sigma"]))
    for method in method_order({m for m, _ in groups}):
        for sigma in sorted({s for m, s in groups if m == method}):
            s = summary(groups[(method, sigma)])
            out.append(f"| {method} | {sigma:g} | {s['n']} | {pair(s['gain_y'])} | {pair(s['gain_c'])} | "
                       f"{pair(s['ssim'], 3)} | {pair(s['ghost'])} | {pair(s['ms'], 1)} | {s['peak']:.1f} |")
    out.append("")


def simple_table(rows, table, title, key_name, key, methods):
    part = [r for r in rows if r["table"] == table and r["method"] in methods]
    if not part:
        return []
    out = [f"## {title}\n", f"| {key_name} | method | runs | luma gain | chroma gain | luma SSIM | ms / MP | peak MB |",
           "|---|---|---|---|---|---|---|---|"]
    groups = grouped(part, lambda r: (key(r), r["method"]))
    for k in sorted({k for k, _ in groups}, key=str):
        for method in method_order({m for kk, m in groups if kk == k}):
            s = summary(groups[(k, method)])
            out.append(f"| {k} | {method} | {s['n']} | {pair(s['gain_y'])} | {pair(s['gain_c'])} | "
                       f"{pair(s['ssim'], 3)} | {pair(s['ms'], 1)} | {s['peak']:.1f} |")
    out.append("")
    return out


def stage_table(folder):
    path = os.path.join(folder, "stages.json")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        data = json.load(f)
    out = ["## Stages (12 MP, 6 frames, planar 4:2:0, 2 threads)\n",
           "Time per run and its ratio to copying the whole burst once (the memory-bandwidth floor).\n",
           "| stage | ms | x copy floor |", "|---|---|---|"]
    to_ms = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    for b in data.get("benchmarks", []):
        name = b["name"].replace("BM_", "").replace("/real_time", "")
        ratio = f"{b['x_copy']:.2f}" if "x_copy" in b else "- (one core, a part of a stage)"
        out.append(f"| {name} | {b['real_time'] * to_ms[b.get('time_unit', 'ns')]:.2f} | {ratio} |")
    out.append("")
    return out


def headline(rows):
    noise = [r for r in rows if r["table"] == "noise"]
    cv = [r["ms_per_mp"] for r in noise if r["method"] == "opencv"]
    uf = [r["ms_per_mp"] for r in noise if r["method"] == "umbrafix L7"]
    if not cv or not uf:
        return []
    return [f"OpenCV multi-frame means: {mean(cv) / 1000:.2f} s per megapixel; umbrafix level 7: "
            f"{mean(uf):.1f} ms per megapixel ({mean(cv) / mean(uf):.0f}x faster), both on 2 threads.\n"]


def plot(rows, folder):
    noise = [r for r in rows if r["table"] == "noise" and r["method"] != "noisy"]
    groups = grouped(noise, lambda r: (r["method"], r["sigma"]))
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.5))
    for method in method_order({m for m, _ in groups}):
        sigmas = sorted({s for m, s in groups if m == method})
        for ax, key in zip(axes, ("gain_y", "gain_c")):
            means = [mean([r[key] for r in groups[(method, s)]]) for s in sigmas]
            worst = [min(r[key] for r in groups[(method, s)]) for s in sigmas]
            line, = ax.plot(sigmas, means, marker="o", label=method)
            ax.fill_between(sigmas, worst, means, color=line.get_color(), alpha=0.12)
    for ax, title in zip(axes, ("luma", "chroma")):
        ax.axhline(0, color="grey", linewidth=0.8)
        ax.set_xlabel("noise sigma (8-bit levels)")
        ax.set_ylabel(f"{title} PSNR gain over the noisy reference (dB)")
        ax.set_title(f"{title}: mean (line) and worst case (shade)")
        ax.grid(alpha=0.3)
    axes[0].legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(folder, "quality.png"), dpi=110)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    rows = load_rows(folder)
    out = ["# umbrafix quality and speed\n"]
    out += headline(rows)
    out += stage_table(folder)
    noise_table(rows, out)
    three = {"noisy", "mean", "umbrafix L7"}
    out += simple_table(rows, "formats", "Formats (2 MP, 5 frames, sigma 15)", "format",
                        lambda r: FORMAT_NAMES.get(r["format"], r["format"]), three - {"noisy"})
    out += simple_table(rows, "frames", "Frame count (2 MP, planar 4:2:0, sigma 15)", "frames",
                        lambda r: r["frames"], {"oracle", "mean", "umbrafix L7"})
    out += simple_table(rows, "12mp", "12 MP (6 frames, planar 4:2:0, sigma 15)", "size",
                        lambda r: f"{r['width']}x{r['height']}",
                        {"oracle", "mean", "umbrafix L1", "umbrafix L7", "umbrafix L10", "opencv"})
    with open(os.path.join(folder, "quality.md"), "w") as f:
        f.write("\n".join(out) + "\n")
    plot(rows, folder)


if __name__ == "__main__":
    main()
