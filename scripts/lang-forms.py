#!/usr/bin/env python3
"""Brings the form texts of the built-in language files up to date with the forms.

A developer tool, never run by the build: the committed files under
resources/lang are the source of truth. Usage:

    MERIDAL_DUMP_FORM_TEXTS=/tmp/forms.tsv QT_QPA_PLATFORM=offscreen \\
        build/tests/mainwindow/meridal_mainwindow_tests \\
        --gtest_filter=LanguageForms.DumpFormTexts
    scripts/lang-forms.py /tmp/forms.tsv [--translations ja.tsv] [--missing todo.tsv]

The dump holds one line per control text: owner class, control name, kind
(T text, M menu item, H hint), Qt class and the text shown. Every control
with a name and a text that has letters gets a key in COMPId.LANG; a key
already listed keeps its id, a new one takes the id the code already asks
for with the same English text, else the next free item number of its form.
The English file gets the text shown; the Japanese file keeps its lines and
takes new ones from --translations (UTF-8, "English<TAB>Japanese" a line);
form texts still without Japanese are written to --missing. Code texts
([Snnn]) are kept as they are.
"""
import argparse
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LANG = ROOT / "resources" / "lang"
BOM = "\ufeff"

# The form numbers of the ids: the fixed ones first, then our own.
FORM_NUMBERS = {
    "TFormCNC": 1, "TFormSetup": 2, "TFormCAM350": 3, "TFormPaintView": 4, "TFormDXFImport": 5,
    "TFormAddDXFMillProgram": 6, "TFormCalc": 7, "TFormMarkers": 8, "TFormInsertHole": 9,
    "TFormToolTable": 10, "TFormBreakoutTabSetup": 11, "TFormSingleTool": 12,
    "TFormToolsATC": 13, "TFormStencilTool": 14, "TFormDrillToolTable": 15,
    "TFormRuboutToolTable2": 16, "TFormGerberBrowser": 17, "TFormImportExcellon": 18,
    "TFormText": 19, "TFormVectorText": 20, "TFormMsgBoxNC": 22, "TFormAbout": 23,
    "TFormControlATC": 24, "TFormWarmUp": 25, "TFormDepthControlDC4080": 27,
    "TFormInsertThroughHole": 30, "TFrameSingleTool": 32, "TFormInsulation": 33,
    "TFormRubout": 34, "TFormGerberExport": 36, "TFormPrn": 37, "TFormCloning": 38,
    "TFormInsertFiducial": 39, "TFormSurfaceTransFiducials": 40, "TFormHoleDiameter": 41,
    "TTntFormGerberImportProfile": 43,
    "TFormProcess": 55, "TFormAutoDetect": 56, "TFormBitmapImport": 57, "TFormCabinet": 58,
    "TFormCalDataProgress": 59, "TFormDataMatrixQRcode": 60, "TFormExtraSettings": 61,
    "TFormFilterPNP": 62, "TFormHalvornMachines": 63, "TFormImportHPGL": 64, "TFormLogo": 65,
    "TFormMachineMaintenance": 66, "TFormMachinePortMsg": 67,
    "TFormMdCNCQOLVFirmwareUpdate": 68, "TFormMissingApertures": 69, "TFormMoveToCoord": 70,
    "TFormNotepad": 71, "TFormOutput": 72, "TFormPaint": 73, "TFormRotate": 74, "TFormSetZ": 75,
    "TFormSpecialConfig": 76, "TFormSquareFix": 77, "TFormTextSearch": 78,
    "TFormVeZEvedadSetup": 79, "TFrameVeZEvedadSettings": 80,
    "TFormWaitForDriverInstallation": 81, "TFormWizard": 82,
}

# Controls whose text the code composes from values: a key would put a stale
# text back at every language change.
COMPOSED = [re.compile(p) for p in (
    r"^TFormCNC\.FormCNC\.Txt$",             # the project's name in the title
    r"^TFormCNC\.File\d1\.Txt$",            # the recent files
    r"^TFormCNC\.StatusPanel\d+\.Txt$",     # positions, units, version
    r"^TFormCNC\.LabelCurrentRealRPM\.Txt$",
    r"\.Label(Version|Release|Firmware|SN|Info\w*|Time\w*|Reading|PrinterInfo|SpindleOnTime)\.Txt$",
    r"\.TntLabel(Info\w+|Count|U\d|Error|Message|DefaultRouter|SpotDrillInfo)\.Txt$",
    r"^TFormMsgBoxNC\.TextMsg\.Txt$",
    r"^TFormMsgBoxNC\.FormMsgBoxNC\.Txt$",
    r"^TFormSingleTool\.TntSpeedButtonCutDrillHelper\.Txt$",  # the helper drill's size
    r"^TFormInsulation\.TntLabelIPD_M(in|ax)\.Txt$",           # with the length unit
    r"^TFormNotepad\.FormNotepad\.Txt$",                       # the file's name
    r"^TFormCAM350\.FormCAM350\.Txt$",                         # the file's name
    r"^TFormMdCNCQOLVFirmwareUpdate\.FormMdCNCQOLVFirmwareUpdate\.Txt$",  # the versions
    r"^TFormDataMatrixQRcode\.Label(Pitch|Hole)\.Txt$",        # with the length unit
    r"^TFormControlATC\.TntLabel\w+\.Txt$",                    # code texts with units
    r"^TFormDepthControlDC4080\.TntLabel(Comment|PenetrationDepth)\.Txt$",
    r"^TForm(ToolsATC|Output)\.TntSpeedButtonToolSetup\.Txt$",  # the tool's kind
    r"^TFormMsgBoxNC\.TntSpeedButton\d\.Txt$",                 # by the box's type
)]

# A caption with a length or rate unit is composed by the code in the unit
# the user works in; a fixed text would put the other unit back. These few
# name a unit that never changes.
UNIT_RE = re.compile(r"\[(in|inch|mm|mil|in/m|mm/m|ipm|mm/min)\]")
FIXED_UNIT = {"TFormCNC.mil1.Txt", "TFormCNC.mm1.Txt",
              "TFormDepthControlDC4080.TntLabelMaxDepthErrorMil.Txt",
              "TFormDepthControlDC4080.TntLabelSlowDownMil.Txt"}

ID_RE = re.compile(r"^\[(\d\d)\.(\d\d\d)([THM])\]$")
# An id and its English, or two ids (a dialog's and a frame's) and their English.
CODE_ID_RE = re.compile(
    r'"(\[\d\d\.\d\d\d[THM]\])",\s*(?:"(\[\d\d\.\d\d\d[THM]\])",\s*)?"((?:[^"\\]|\\.)*)"')


def read_lines(path):
    data = path.read_bytes().decode("utf-16-le")
    return data.lstrip(BOM).split("\r\n")


def pairs(lines):
    out = []
    for line in lines:
        if "=" in line:
            name, value = line.split("=", 1)
            out.append((name, value))
    return out


def write(path, marks, lead, lines):
    text = marks + lead + "".join(line + "\r\n" for line in lines)
    path.write_bytes(text.encode("utf-16-le"))


def id_order(text_id):
    code = text_id.startswith("[S")
    return (code, text_id)


def code_form_ids():
    out = {}
    for folder in ("editing", "foundation", "gerber", "importers", "importui", "machine",
                   "mainwindow", "odb", "output", "tooltables"):
        for path in (ROOT / folder).rglob("*.cpp"):
            for m in CODE_ID_RE.finditer(path.read_text(encoding="utf-8", errors="replace")):
                english = m.group(3).encode().decode("unicode_escape")
                for text_id in (m.group(1), m.group(2)):
                    if text_id:
                        out[text_id] = english
    return out


def has_letters(text):
    return re.search(r"[A-Za-z]", text) is not None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dump")
    ap.add_argument("--translations")
    ap.add_argument("--missing")
    args = ap.parse_args()

    en = dict(pairs(read_lines(LANG / "MERIDAL_LANG_EN.TXT")))
    comp = {k: v for k, v in pairs(read_lines(LANG / "COMPId.LANG"))
            if not any(p.search(k) for p in COMPOSED)
            and (k in FIXED_UNIT or not UNIT_RE.search(en.get(v, "")))}
    en = dict(pairs(read_lines(LANG / "MERIDAL_LANG_EN.TXT")))
    jp = dict(pairs(read_lines(LANG / "MERIDAL_LANG_JP.TXT")))
    asked = code_form_ids()

    used = set(comp.values()) | {i for i in en if ID_RE.match(i)} | set(asked)
    next_item = {}
    for text_id in used:
        m = ID_RE.match(text_id)
        if m:
            form = int(m.group(1))
            next_item[form] = max(next_item.get(form, 0), int(m.group(2)))
    bound = set(comp.values())

    seen = set()
    unnamed = 0
    for raw in Path(args.dump).read_text(encoding="utf-8").splitlines():
        cls, name, kind, qtclass, text = (raw.split("\t") + [""] * 5)[:5]
        if not name:
            if text and has_letters(text):
                unnamed += 1
                print(f"unnamed {qtclass} in {cls}: {text}", file=sys.stderr)
            continue
        if not text or not has_letters(text):
            continue
        key = f"{cls}.{name}.{'Hint' if kind == 'H' else 'Txt'}"
        if any(p.search(key) for p in COMPOSED):
            continue
        if UNIT_RE.search(text) and key not in FIXED_UNIT:
            continue
        if key in seen:
            if comp.get(key) and en.get(comp[key]) != text:
                print(f"{key} names two controls: '{en.get(comp[key])}' and '{text}'",
                      file=sys.stderr)
            continue
        seen.add(key)
        if cls not in FORM_NUMBERS:
            sys.exit(f"no form number for {cls}: add it to FORM_NUMBERS")
        form = FORM_NUMBERS[cls]
        if key in comp:
            text_id = comp[key]
            en.setdefault(text_id, text)
            continue
        letter = "H" if kind == "H" else ("M" if kind == "M" else "T")
        text_id = None
        for candidate, english in sorted(asked.items()):
            m = ID_RE.match(candidate)
            if (m and int(m.group(1)) == form and candidate not in bound and english == text
                    and (m.group(3) == letter or (letter == "M" and m.group(3) == "T"))):
                text_id = candidate
                break
        if text_id is None:
            next_item[form] = next_item.get(form, 0) + 1
            text_id = f"[{form:02d}.{next_item[form]:03d}{letter}]"
        comp[key] = text_id
        bound.add(text_id)
        en.setdefault(text_id, text)

    for text_id, english in asked.items():
        if ID_RE.match(text_id):
            en.setdefault(text_id, english)
    # A form text nothing names any more goes from both files.
    for text_id in [i for i in en if ID_RE.match(i)]:
        if text_id not in bound and text_id not in asked and text_id not in comp.values():
            del en[text_id]
            jp.pop(text_id, None)

    translations = {}
    if args.translations:
        for line in Path(args.translations).read_text(encoding="utf-8").splitlines():
            if "\t" in line:
                english, japanese = line.split("\t", 1)
                translations[english] = japanese
    missing = []
    for text_id, english in en.items():
        if text_id in jp or not ID_RE.match(text_id):
            continue
        if english in translations:
            jp[text_id] = translations[english]
        elif not re.search(r"\b[A-Za-z]{2,}\b", english):
            jp[text_id] = english  # names, axes and codes read the same
        else:
            missing.append(english)
    if args.missing:
        Path(args.missing).write_text(
            "".join(e + "\n" for e in sorted(set(missing))), encoding="utf-8")

    comp_lines = [f"{k}={v}" for k, v in sorted(comp.items(), key=lambda kv: (kv[1], kv[0]))]
    write(LANG / "COMPId.LANG", BOM * 3, "", comp_lines)
    for path, table in ((LANG / "MERIDAL_LANG_EN.TXT", en), (LANG / "MERIDAL_LANG_JP.TXT", jp)):
        write(path, BOM, "\r\n", [f"{k}={v}" for k, v in sorted(table.items(),
                                                                 key=lambda kv: id_order(kv[0]))])
    print(f"{len(comp)} keys, {len(en)} English, {len(jp)} Japanese lines; "
          f"{len(set(missing))} texts without Japanese, {unnamed} unnamed controls with text")


if __name__ == "__main__":
    main()
