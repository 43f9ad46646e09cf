#!/usr/bin/env python3
"""Prints bench_voice_live's JSON outputs (--benchmark_out) as one Markdown table.

    voicetable.py out1.json [out2.json ...]
"""
import json
import sys


def main(paths):
    rows = []
    for path in paths:
        with open(path) as f:
            try:
                benchmarks = json.load(f).get("benchmarks", [])
            except json.JSONDecodeError:
                print(f"{path}: not a whole benchmark output (still running?)", file=sys.stderr)
                continue
            for b in benchmarks:
                parts = b["name"].split("/")
                if len(parts) < 4 or parts[0] != "BM_LiveVoice":
                    continue
                rows.append((parts[1], parts[2], parts[3], b))
    order = {"wide": 0, "8kHz": 1, "noise": 2, "reverb": 3}
    rows.sort(key=lambda r: (r[0] != "chosen", r[1], order.get(r[2], 9)))
    print("| set | voice | channel | within 2 words | prompt ends | first match | re-lock skip | re-lock repeat "
          "| aside moved | back moves | lag p50 | lag p95 |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for group, voice, channel, b in rows:
        if b.get("error_occurred"):
            print(f"| {group} | {voice} | {channel} | {b.get('error_message', 'error')} |")
            continue

        def ms(key):
            v = b.get(key, float("nan"))
            return "never" if v >= 1e8 else (f"{v / 1000:.2f} s" if v >= 1000 else f"{v:.0f} ms")

        print(f"| {group} | {voice} | {channel} | {b['within2_pct']:.1f} % | {b['prompt_ends']:.0f}/{b['prompts']:.0f} "
              f"| {b['first_match_words']:.0f} | {b['relock_skip_words']:.0f} | {b['relock_repeat_words']:.0f} "
              f"| {b['aside_moved_words']:.0f} | {b.get('back_moves', float('nan')):.0f} "
              f"| {ms('lag_p50_ms')} | {ms('lag_p95_ms')} |")


if __name__ == "__main__":
    main(sys.argv[1:])
