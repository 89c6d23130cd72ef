#!/usr/bin/env python3
"""Live-call latency in the real program, with the fake hosted service answering at once:
from the end of speech in the sink to the transcript shown, and to the first piece of the
suggested reply shown.

    scripts/with-pulse.sh scripts/with-xvfb.sh --wm python3 bench/live_call_latency.py [utterances]

The end of speech is the moment paplay has drained into the sink, less the sentence's
trailing silence; the page stamps the moments it shows the transcript and the first piece
(a mutation observer with Date.now(), the same clock). The voice-activity detector waits
for the configured silence window (silence_chunks x hop_size / sample rate) before it
delivers an utterance, so that window is part of both figures.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import wave
from array import array
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import wait_until  # noqa: E402
from overlay_helpers import FakeService, Overlay, configure, start_app  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from conditions import conditions, describe  # noqa: E402

SENTENCES = [
    "Could you send me the pricing for the team plan",
    "We already use another tool for this",
    "Who else on your side should join the next call",
    "How long does the setup usually take",
    "I need to check this with my manager first",
]

OBSERVE = """
window.__lc = { expect: arguments[0], transcript: null, piece: null };
const check = () => {
  const m = window.__lc;
  const p = document.querySelector('[data-prospect]');
  const shown = p && p.innerText.includes(m.expect);
  if (shown && m.transcript === null) m.transcript = Date.now();
  if (shown && m.piece === null) {
    const r = document.querySelector('[data-ai-response-text]');
    if (r && r.innerText.trim()) m.piece = Date.now();
  }
};
if (window.__lcObserver) window.__lcObserver.disconnect();
window.__lcObserver = new MutationObserver(check);
window.__lcObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
check();
"""


def trailing_silence(path: str) -> float:
    """Seconds after the last sample above 1 % of full scale."""
    with wave.open(path) as w:
        rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
        assert width == 2, width
        samples = array("h", w.readframes(w.getnframes()))
    limit = 0.01 * 32767
    last = len(samples) - 1
    while last > 0 and abs(samples[last]) < limit:
        last -= 1
    return (len(samples) - 1 - last) / channels / rate


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else len(SENTENCES)
    tmp = tempfile.mkdtemp(prefix="halvora-bench-live-")
    before = conditions()
    fake = FakeService()
    app = start_app(fake)
    try:
        configure(app, {"Halvora_api_enabled": "true"})
        bar = Overlay(app)
        bar.show()
        vad = app.invoke("dashboard", "get_vad_config")
        rate = app.invoke("dashboard", "get_audio_sample_rate")
        window = vad["silence_chunks"] * vad["hop_size"] / rate
        bar.click("[data-live-call-button]")
        assert wait_until(lambda: app.invoke("dashboard", "get_capture_status"), timeout=15)
        transcript_ms, piece_ms = [], []
        for i in range(count):
            text = SENTENCES[i % len(SENTENCES)]
            path = os.path.join(tmp, f"s{i}.wav")
            subprocess.run(["espeak-ng", "-w", path, text], check=True)
            tail = trailing_silence(path)
            fake.control("script", {"path": "/stt/primary", "response": {
                "status": 200, "headers": [["Content-Type", "application/json"]], "body": json.dumps({"text": text})}})
            answer = json.dumps({"response": f"Reply {i}", "signals": {}})
            fake.script_chat([answer[:10], answer[10:]])
            app.run_js("main", OBSERVE, text)
            subprocess.run(["paplay", "--latency-msec=20", "-d", "ci_sink", path], check=True)
            end_of_speech = (time.time() - tail) * 1000
            assert wait_until(lambda: app.run_js("main", "return window.__lc.piece"), timeout=30), app.run_js("main", "return window.__lc")
            marks = app.run_js("main", "return window.__lc")
            transcript_ms.append(marks["transcript"] - end_of_speech)
            piece_ms.append(marks["piece"] - end_of_speech)
            print(f"utterance {i}: transcript {transcript_ms[-1]:.0f} ms, first piece {piece_ms[-1]:.0f} ms", flush=True)
            # Let the memory extraction of this utterance finish before the next one.
            time.sleep(0.5)
        bar.click("[data-live-call-button]")
        print(f"silence window: {window * 1000:.0f} ms (silence_chunks {vad['silence_chunks']}, hop {vad['hop_size']}, {rate} Hz)")
        print(f"end of speech -> transcript shown: median {statistics.median(transcript_ms):.0f} ms, max {max(transcript_ms):.0f} ms")
        print(f"end of speech -> first piece shown: median {statistics.median(piece_ms):.0f} ms, max {max(piece_ms):.0f} ms")
        over = statistics.median(piece_ms) - window * 1000
        print(f"first piece beyond the silence window: median {over:.0f} ms (goal <= 300 ms)")
        print(describe(own=app.app_pid, since=before))
    finally:
        app.stop()
        fake.stop()


if __name__ == "__main__":
    main()
