"""The Group Policy template (installer/policy): the ADMX and its en-US and zh-CN ADML files are
well-formed XML that refer to each other completely, and every setting the service reads from
Vantrel.ini has a policy that writes it where the service looks for it
(Software\\Policies\\Vantrel\\<section>, value <key>)."""
import re
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
POLICY = ROOT / "installer" / "policy"
NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
LANGUAGES = ["en-US", "zh-CN"]
KEY_PREFIX = "Software\\Policies\\Vantrel\\"

# The settings of the parts that are to come with the same release, besides those the code reads.
ANNOUNCED = {("security", "other_users"), ("camera", "pace"), ("devices", "call_deadline_ms")}
# Read by the admission's own parser of [Origins] rather than through IniFileValue.
ORIGINS = {("origins", "allow"), ("origins", "deny"), ("origins", "others")}


def admx():
    return ET.parse(POLICY / "Vantrel.admx").getroot()


def adml(language):
    return ET.parse(POLICY / language / "Vantrel.adml").getroot()


def settings_read_by_the_code():
    call = re.compile(r'(?:IniFileValue|SettingValue)\([^;]*?"(\w+)",\s*"(\w+)"\)', re.S)
    found = set()
    for path in (ROOT / "src").rglob("*.cpp"):
        found |= {(s.lower(), k.lower()) for s, k in call.findall(path.read_text(encoding="utf-8"))}
    return found


def written_settings():
    """(section, key) of every value a policy writes."""
    written = set()
    for policy in admx().iterfind(".//p:policies/p:policy", NS):
        key = policy.get("key")
        assert key.startswith(KEY_PREFIX), key
        section = key[len(KEY_PREFIX):].lower()
        names = [policy.get("valueName")] + [e.get("valueName") for e in policy.iterfind("p:elements/*", NS)]
        written |= {(section, name.lower()) for name in names if name}
    return written


def test_every_setting_has_a_policy():
    code = settings_read_by_the_code()
    assert ("log", "keep_days") in code  # the search itself works
    assert code | ORIGINS | ANNOUNCED <= written_settings()


def test_every_policy_writes_a_known_setting():
    known = settings_read_by_the_code() | ORIGINS | ANNOUNCED
    assert written_settings() <= known


@pytest.mark.parametrize("language", LANGUAGES)
def test_the_language_file_holds_every_string_and_presentation(language):
    template = admx()
    resources = adml(language)
    strings = {s.get("id"): s.text for s in resources.iterfind(".//p:stringTable/p:string", NS)}
    presentations = {p.get("id"): p for p in resources.iterfind(".//p:presentationTable/p:presentation", NS)}

    referred = set()
    for element in template.iter():
        for value in element.attrib.values():
            referred |= set(re.findall(r"\$\(string\.(\w+)\)", value))
    assert referred and referred <= {k for k, v in strings.items() if v and v.strip()}

    for policy in template.iterfind(".//p:policies/p:policy", NS):
        elements = list(policy.iterfind("p:elements/*", NS))
        reference = policy.get("presentation")
        if not elements:
            assert reference is None, policy.get("name")
            continue
        match = re.fullmatch(r"\$\(presentation\.(\w+)\)", reference or "")
        assert match and match.group(1) in presentations, policy.get("name")
        controls = {c.get("refId") for c in presentations[match.group(1)]}
        assert {e.get("id") for e in elements} == controls, policy.get("name")


def test_names_and_references_hold_together():
    template = admx()
    categories = {c.get("name") for c in template.iterfind(".//p:categories/p:category", NS)}
    supported = {d.get("name") for d in template.iterfind(".//p:supportedOn/p:definitions/p:definition", NS)}
    names = [p.get("name") for p in template.iterfind(".//p:policies/p:policy", NS)]
    assert len(names) == len(set(names))
    for policy in template.iterfind(".//p:policies/p:policy", NS):
        assert policy.get("class") in ("Machine", "User", "Both")
        assert policy.find("p:parentCategory", NS).get("ref") in categories
        assert policy.find("p:supportedOn", NS).get("ref") in supported
        for enum in policy.iterfind("p:elements/p:enum", NS):
            values = [i.find("p:value/p:string", NS).text for i in enum.iterfind("p:item", NS)]
            assert values and len(values) == len(set(values))
    # The language files carry the template's revision, as the Group Policy editor requires.
    for language in LANGUAGES:
        assert adml(language).get("revision") == template.get("revision")
