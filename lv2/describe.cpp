// Writes the bundle's description, manifest.ttl and tornavelite.ttl, from
// the parameter table (through lv2/ports.h): every port with its index,
// symbol, name, range, default, unit, properties and scale points.
//
//   tv_lv2_describe BUNDLE_DIR BINARY_FILE_NAME
//
// Run by the build; the files are never edited by hand.
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lv2/ports.h"

namespace {

using params::Lv2Kind;
using params::Param;

// A Turtle number: an integer literal for whole numbers, a decimal
// otherwise (the shortest text that reads back as the same double).
std::string Number(double x)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, x).ptr;
    return std::string(text, end);
}

std::string Quoted(const char *text)
{
    std::string out = "\"";
    for (const char *c = text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

std::string Iri(const char *iri) { return std::string("<") + iri + ">"; }

const char *UnitIri(params::Lv2Unit unit)
{
    switch (unit) {
    case params::Lv2Unit::Semitone: return LV2_UNITS__semitone12TET;
    case params::Lv2Unit::Decibel: return LV2_UNITS__db;
    case params::Lv2Unit::None: break;
    }
    return nullptr;
}

// One port: its statements, written out between brackets by End().
class PortText {
public:
    PortText(std::ostringstream &stream, uint32_t index, const char *types, const char *symbol, const char *name)
        : out(stream), lines{std::string("a ") + types}
    {
        Line("lv2:index " + std::to_string(index));
        Line("lv2:symbol " + Quoted(symbol));
        Line("lv2:name " + Quoted(name));
    }
    void Line(const std::string &text) { lines.push_back(text); }
    void End()
    {
        out << "[\n";
        for (size_t i = 0; i < lines.size(); ++i)
            out << "        " << lines[i] << (i + 1 < lines.size() ? " ;\n" : "\n");
        out << "    ]";
    }

private:
    std::ostringstream &out;
    std::vector<std::string> lines;
};

void ControlPort(std::ostringstream &out, uint32_t index, const Param &p)
{
    PortText port(out, index, "lv2:InputPort , lv2:ControlPort", p.lv2.symbol, p.lv2.name);
    const lv2ports::PortRange range = lv2ports::RangeOf(p);
    port.Line("lv2:default " + Number(lv2ports::DefaultOf(p)));
    port.Line("lv2:minimum " + Number(range.minimum));
    port.Line("lv2:maximum " + Number(range.maximum));
    switch (p.lv2.kind) {
    case Lv2Kind::Real: break;
    case Lv2Kind::Enabled: port.Line("lv2:designation lv2:enabled"); [[fallthrough]];
    case Lv2Kind::Toggle: port.Line("lv2:portProperty lv2:toggled , lv2:integer"); break;
    case Lv2Kind::Enumeration: {
        port.Line("lv2:portProperty lv2:integer , lv2:enumeration");
        std::string points = "lv2:scalePoint";
        for (int32_t i = 0; i < p.choiceCount; ++i)
            points += std::string(i ? " ," : "") + "\n            [ rdfs:label " + Quoted(p.choices[i].text) + " ; rdf:value " +
                      Number(p.choices[i].value) + " ]";
        port.Line(points);
        break;
    }
    case Lv2Kind::None: break;
    }
    if (const char *unit = UnitIri(p.lv2.unit))
        port.Line("units:unit " + Iri(unit));
    port.End();
}

std::string PluginText()
{
    std::ostringstream out;
    out << "# Made by the build from the parameter table; not to be edited.\n"
        << "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
        << "@prefix lv2: <" LV2_CORE_PREFIX "> .\n"
        << "@prefix opts: <" LV2_OPTIONS_PREFIX "> .\n"
        << "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix units: <" LV2_UNITS_PREFIX "> .\n"
        << "@prefix work: <" LV2_WORKER_PREFIX "> .\n\n"
        << Iri(lv2ports::kPluginUri) << "\n"
        << "    a lv2:Plugin , lv2:PitchPlugin ;\n"
        << "    doap:name " << Quoted(QEL_DISPLAY_NAME) << " ;\n"
        << "    rdfs:comment \"Shifts the pitch of a mono signal by up to an octave either way without changing its "
           "duration (a phase vocoder).\" ;\n"
        << "    lv2:minorVersion " << TV_VERSION_MINOR << " ;\n"
        << "    lv2:microVersion " << TV_VERSION_PATCH << " ;\n"
        << "    lv2:optionalFeature work:schedule , " << Iri(LV2_URID__map) << " , opts:options ;\n"
        << "    opts:supportedOption " << Iri(LV2_BUF_SIZE__maxBlockLength) << " ;\n"
        << "    lv2:extensionData work:interface ;\n"
        << "    lv2:port ";
    {
        PortText in(out, lv2ports::kAudioIn, "lv2:InputPort , lv2:AudioPort", "in", "Input");
        in.End();
    }
    out << " , ";
    {
        PortText outPort(out, lv2ports::kAudioOut, "lv2:OutputPort , lv2:AudioPort", "out", "Output");
        outPort.End();
    }
    for (int32_t c = 0; c < lv2ports::kControlCount; ++c) {
        out << " , ";
        ControlPort(out, lv2ports::kFirstControl + static_cast<uint32_t>(c), lv2ports::ParamOf(c));
    }
    out << " , ";
    // Both ways of marking the latency port: some hosts read only one.
    PortText latency(out, lv2ports::kLatency, "lv2:OutputPort , lv2:ControlPort", "latency", "Latency");
    latency.Line("lv2:designation lv2:latency");
    latency.Line("lv2:portProperty lv2:reportsLatency , lv2:integer");
    latency.Line("lv2:minimum 0");
    latency.Line("lv2:maximum " + std::to_string(lv2ports::kMaxLatency));
    latency.Line("units:unit " + Iri(LV2_UNITS__frame));
    latency.End();
    out << " .\n";
    return out.str();
}

std::string ManifestText(const std::string &binary)
{
    std::ostringstream out;
    out << "# Made by the build; not to be edited.\n"
        << "@prefix lv2: <" LV2_CORE_PREFIX "> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
        << Iri(lv2ports::kPluginUri) << "\n"
        << "    a lv2:Plugin ;\n"
        << "    lv2:binary <" << binary << "> ;\n"
        << "    rdfs:seeAlso <tornavelite.ttl> .\n";
    return out.str();
}

bool WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "tv_lv2_describe: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tv_lv2_describe BUNDLE_DIR BINARY_FILE_NAME\n");
        return 1;
    }
    const std::string dir = argv[1];
    const bool ok = WriteFile(dir + "/manifest.ttl", ManifestText(argv[2])) && WriteFile(dir + "/tornavelite.ttl", PluginText());
    return ok ? 0 : 1;
}
