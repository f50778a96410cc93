#!/usr/bin/env python3
"""Turns the parser benchmark's JSON output into the Markdown table of bench/results/parser.md."""
import json
import sys

MESSAGES = ["call_60B", "params_10KB", "params_1MB", "not_json", "deep_10000"]
PARSERS = ["ours", "nlohmann_dom", "nlohmann_sax", "simdjson_dom", "utf16_to_utf8"]
REFERENCES = ["nlohmann_dom", "nlohmann_sax", "simdjson_dom"]
TARGET = 3.0  # ours at least this many times as fast as nlohmann::json


def main(path):
    with open(path) as f:
        data = json.load(f)
    context = data["context"]
    times = {}  # (message, parser) -> median CPU seconds per message
    spread = {}  # (message, parser) -> coefficient of variation of the repetitions
    messages = []
    for b in data["benchmarks"]:
        message, parser = b["run_name"].split("/")
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        if b.get("aggregate_name") == "median":
            times[(message, parser)] = b["cpu_time"] * scale
            if message not in messages:
                messages.append(message)
        elif b.get("aggregate_name") == "cv":
            spread[(message, parser)] = b["cpu_time"]
    messages.sort(key=lambda m: MESSAGES.index(m) if m in MESSAGES else len(MESSAGES))
    sizes = {m: int(context[m + "_utf8_bytes"]) for m in messages}

    def rate(m, p):
        return sizes[m] / times[(m, p)] / 1e6

    out = []
    out.append("# Call-message parser: ours against nlohmann::json and simdjson\n")
    out.append(
        f"Run {context['date']} on {context['num_cpus']} CPUs at {context['mhz_per_cpu']} MHz, "
        f"load average {', '.join(f'{x:.1f}' for x in context.get('load_avg', []))}; "
        f"simdjson implementation `{context['simdjson_implementation']}`, "
        f"wchar_t of {context['wchar_t_bytes']} bytes. Google Benchmark library build: "
        f"{context['library_build_type']}. Each figure is the median CPU time of "
        f"{repetitions(data)} repetitions (spread: coefficient of variation in brackets).\n"
    )
    out.append(
        "Every parser does the same validation (object, int64 id, string method, array params, "
        "other keys ignored, missing or null fields zero, the last duplicate key wins) and "
        "the benchmark checks that all reach the same verdict before timing. Throughput is the "
        "message's UTF-8 size over the time for every row: ours reads the UTF-16 text the page "
        "sends (here " + context["wchar_t_bytes"] + "-byte wchar_t units), the references read "
        "the UTF-8 text, which the program would first have to make: `utf16_to_utf8` is that "
        "conversion alone.\n"
    )
    out.append("## Throughput (MB/s of UTF-8 text)\n")
    out.append("| message | UTF-8 bytes | ours | nlohmann DOM | nlohmann SAX | simdjson DOM "
               "| UTF-16 to UTF-8 | ours per message |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|")
    for m in messages:
        cells = [f"{rate(m, p):,.0f} ({spread.get((m, p), 0) * 100:.0f}%)" for p in PARSERS]
        out.append(f"| {m} | {sizes[m]:,} | " + " | ".join(cells) +
                   f" | {times[(m, 'ours')] * 1e6:,.2f} µs |")
    out.append("")
    out.append("## Ratios (how many times as fast ours is)\n")
    out.append("| message | vs nlohmann DOM | vs nlohmann SAX | vs simdjson DOM "
               "| vs nlohmann DOM + conversion | vs nlohmann SAX + conversion "
               "| vs simdjson DOM + conversion | target 3x nlohmann |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---|")
    for m in messages:
        ours = times[(m, "ours")]
        conv = times[(m, "utf16_to_utf8")]
        plain = [times[(m, r)] / ours for r in REFERENCES]
        converted = [(times[(m, r)] + conv) / ours for r in REFERENCES]
        met = "met" if min(plain[0], plain[1]) >= TARGET else (
            "met against the DOM only" if plain[0] >= TARGET else "missed")
        out.append(f"| {m} | " + " | ".join(f"{x:.1f}x" for x in plain + converted) +
                   f" | {met} |")
    out.append("")
    out.append("## Reading the figures\n")
    out.append(
        "nlohmann::json goes through a general lexer that copies every string and key into a "
        "buffer and converts every number; its document form also allocates a node per value. "
        "Ours converts nothing it does not keep: only the top-level keys and the method are "
        "decoded, and those only when they hold escapes or are kept. The narrowest margins over "
        "nlohmann::json are the deep array, where each bracket costs both parsers little beyond "
        "their per-value bookkeeping, and the non-JSON text, where both mostly build their "
        "error message.\n\n"
        "simdjson finds the structure with SIMD instructions over 64-byte blocks of UTF-8; ours "
        "reads one UTF-16 unit at a time (on this machine from 4-byte wchar_t units, twice the "
        "memory a Windows build reads), so on its own input simdjson is ahead. The program gets "
        "UTF-16 from WebView2, and the conversion simdjson would need first costs about as much "
        "as our whole parse: the last three ratio columns count it.\n"
    )
    print("\n".join(out))


def repetitions(data):
    for b in data["benchmarks"]:
        if "repetitions" in b:
            return b["repetitions"]
    return 1


if __name__ == "__main__":
    main(sys.argv[1])
