#!/usr/bin/env python3
"""Writes examples/demo.wav, the demo chart's song: a metronome that follows the chart's
own timing (a high click on each bar line, a lower one on each beat), so that
`quorvel-scores watch examples/demo.sus` plays something in step from the first run.

The same bytes every time: 8 kHz, 8-bit, mono, clicks made from a decaying sine.
Run from anywhere with the module installed.
"""
from __future__ import annotations

import math
import wave
from pathlib import Path

import quorvel_scores_rs as qs
from quorvel_scores_cli import chart_facts

ROOT = Path(__file__).resolve().parents[1]
RATE = 8000
CLICK_SECONDS = 0.05
TAIL_SECONDS = 1.0


def main() -> None:
    chart = ROOT / "examples" / "demo.sus"
    score = qs.Score.open(chart)
    clicks: list[tuple[float, bool]] = []
    for bar in range(chart_facts(str(chart)).bars + 1):  # and the bar after the last note
        beats = int(float(score.get_event(bar).bar_length))
        for beat in range(beats):
            clicks.append((float(score.get_time(f"{bar * beats + beat}/{beats}")), beat == 0))
    length = clicks[-1][0] + TAIL_SECONDS
    samples = [0.0] * int(length * RATE)
    for at, accent in clicks:
        pitch = 1760.0 if accent else 880.0
        first = int(at * RATE)
        for i in range(int(CLICK_SECONDS * RATE)):
            if first + i < len(samples):
                t = i / RATE
                samples[first + i] += 0.8 * math.exp(-t * 80.0) * math.sin(2 * math.pi * pitch * t)
    frames = bytes(max(0, min(255, 128 + round(127 * s))) for s in samples)
    with wave.open(str(ROOT / "examples" / "demo.wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(RATE)
        out.writeframes(frames)
    print(f"examples/demo.wav: {len(clicks)} clicks, {length:.1f} s")


if __name__ == "__main__":
    main()
