"""One self-contained HTML page for a scan: a sortable table of the archives,
each with its result and a map of its 80 tracks."""

import html
import json
from typing import Iterable

# Colours of the track map by compression mode, then missing and damaged.
_MODE_COLOURS = ["#9e9e9e", "#8bc34a", "#03a9f4", "#3f51b5", "#9c27b0", "#ff9800", "#795548"]

_STYLE = """
body { font: 14px system-ui, sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; }
th, td { padding: 3px 8px; border-bottom: 1px solid #ddd; text-align: left; vertical-align: middle;
         white-space: nowrap; }
th { cursor: pointer; background: #f4f4f4; position: sticky; top: 0; user-select: none; }
th[aria-sort=ascending]::after { content: " \\25B2"; } th[aria-sort=descending]::after { content: " \\25BC"; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
.clean { color: #2e7d32; } .damaged { color: #e65100; } .failed { color: #c62828; font-weight: bold; }
.map { display: grid; grid-template-columns: repeat(40, 6px); gap: 1px; }
.map i { width: 6px; height: 6px; display: block; background: #eee; }
.map i.bad { background: #c62828 !important; box-shadow: inset 0 0 0 1px #7f0000; }
.legend i { display: inline-block; width: 10px; height: 10px; margin: 0 3px 0 10px; }
code { font-size: 12px; }
"""

_SCRIPT = """
// Sorting by a column: a click on its head, or #sort=NAME (#sort=-NAME
// descending) in the address, which a click also sets.
var heads = Array.prototype.slice.call(document.querySelectorAll("th"));
function sortBy(column, ascending) {
  var body = heads[column].closest("table").tBodies[0];
  heads.forEach(function (o) { o.removeAttribute("aria-sort"); });
  heads[column].setAttribute("aria-sort", ascending ? "ascending" : "descending");
  var rows = Array.prototype.slice.call(body.rows);
  rows.sort(function (a, b) {
    var x = a.cells[column].dataset.key, y = b.cells[column].dataset.key;
    var nx = parseFloat(x), ny = parseFloat(y);
    var c = (!isNaN(nx) && !isNaN(ny)) ? nx - ny : x.localeCompare(y);
    return ascending ? c : -c;
  });
  rows.forEach(function (r) { body.appendChild(r); });
}
heads.forEach(function (th, column) {
  th.addEventListener("click", function () {
    var ascending = th.getAttribute("aria-sort") !== "ascending";
    sortBy(column, ascending);
    history.replaceState(null, "", "#sort=" + (ascending ? "" : "-") + th.dataset.name);
  });
});
var wanted = /^#sort=(-?)(.+)$/.exec(location.hash);
if (wanted) {
  heads.forEach(function (th, column) {
    if (th.dataset.name === wanted[2]) sortBy(column, wanted[1] !== "-");
  });
}
"""

# Heads and the names that #sort= takes.
_COLUMNS = [("archive", "archive"), ("size", "size"), ("result", "result"), ("status", "status"),
            ("modes", "modes"), ("tracks", "tracks"), ("map", "damage"), ("image SHA-1", "sha1")]


def _track_map(record: dict) -> str:
    track_map = record.get("track_map") or "-" * 80
    damaged = set(record.get("damaged_tracks") or [])
    cells = []
    for n, mode in enumerate(track_map):
        title = f"track {n}: " + (_mode_name(mode) if mode.isdigit() else "not stored")
        style = f' style="background:{_MODE_COLOURS[int(mode)]}"' if mode.isdigit() and int(mode) < 7 else ""
        bad = ""
        if n in damaged:
            bad = ' class="bad"'
            title += ", damaged"
        cells.append(f'<i{bad}{style} title="{title}"></i>')
    return '<div class="map">' + "".join(cells) + "</div>"


def _mode_name(digit: str) -> str:
    names = ["NOCOMP", "SIMPLE", "QUICK", "MEDIUM", "DEEP", "HEAVY1", "HEAVY2"]
    return names[int(digit)] if int(digit) < len(names) else "mode " + digit


def _cell(text, key=None, css=None) -> str:
    key = text if key is None else key
    attributes = f' data-key="{html.escape(str(key))}"'
    if css:
        attributes += f' class="{css}"'
    return f"<td{attributes}>{text}</td>"


def page(records: Iterable[dict], title: str = "vrax scan") -> str:
    rows = []
    counts = {}
    for r in records:
        counts[r.get("status")] = counts.get(r.get("status"), 0) + 1
        name = r.get("path") or ""
        if r.get("member"):
            name += " : " + r["member"]
        damaged = r.get("damaged_tracks") or []
        result = html.escape(r.get("result") or "")
        detail = html.escape(r.get("result_text") or "")
        if damaged:
            detail += html.escape(f"; damaged tracks {' '.join(map(str, damaged))}")
        rows.append("<tr>" + "".join([
            _cell(html.escape(name), name),
            _cell(str(r.get("size") or 0), r.get("size") or 0, "num"),
            _cell(f'<span title="{detail}">{result}</span>', r.get("result") or ""),
            _cell(html.escape(r.get("status") or ""), r.get("status") or "", r.get("status")),
            _cell(html.escape(" ".join(r.get("modes") or [])), " ".join(r.get("modes") or [])),
            _cell(str(r.get("tracks") or 0), r.get("tracks") or 0, "num"),
            _cell(_track_map(r), len(damaged)),
            _cell(f"<code>{html.escape(r.get('image_sha1') or '')}</code>", r.get("image_sha1") or ""),
        ]) + "</tr>")
    summary = ", ".join(f"{n} {html.escape(str(s))}" for s, n in sorted(counts.items(), key=lambda i: str(i[0])))
    legend = "".join(f'<i style="background:{c}"></i>{n}' for c, n in
                     zip(_MODE_COLOURS, ["NOCOMP", "SIMPLE", "QUICK", "MEDIUM", "DEEP", "HEAVY1", "HEAVY2"]))
    legend += '<i style="background:#eee"></i>not stored<i style="background:#c62828"></i>damaged'
    head = "".join(f'<th data-name="{name}">{c}</th>' for c, name in _COLUMNS)
    return (f"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>{html.escape(title)}</title>\n<style>{_STYLE}</style>\n</head>\n<body>\n"
            f"<h1>{html.escape(title)}</h1>\n<p>{len(rows)} archives: {summary}</p>\n"
            f"<p class=\"legend\">{legend}</p>\n"
            f"<table>\n<thead><tr>{head}</tr></thead>\n<tbody>\n" + "\n".join(rows) +
            f"\n</tbody>\n</table>\n<script>{_SCRIPT}</script>\n</body>\n</html>\n")


def records_of(lines: Iterable[str]):
    """The records of a JSON Lines scan."""
    for line in lines:
        if line.strip():
            yield json.loads(line)
