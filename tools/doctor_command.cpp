#include "doctor_command.h"

#include <cstdio>
#include <string>

#include "doctor_facts.h"
#include "json_writer.h"
#include "plate_text.h"
#include "text_output.h"

namespace ravurevare::tool {
namespace {

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

struct Finding {
    std::string text;  // empty: nothing to say
    bool blocks = false;  // the node cannot serve as a plate's
};

// What stands out about a node: what keeps a plate from using it, or an interface of the plate
// that is not the plate's own (which discovery passes over).
Finding findingOf(const platform::HidrawNodeFacts& node) {
    if (!node.initialised) return {"udev has not processed it", true};
    if (!node.userMayOpen) return {"no access for this user: install the udev rules file", true};
    if (!node.layout) return {"its report descriptor cannot be read", true};
    if (!platform::isPlateLayout(*node.layout)) return {"not a plate's interface (its report descriptor), passed over", false};
    return {};
}

std::string reportsOf(const platform::ReportLayout& layout) {
    return (layout.numbered ? "numbered (input ID " + std::to_string(layout.inputId) + ")" : std::string("unnumbered")) +
           ", input " + std::to_string(layout.inputLength) + " bytes, output " + std::to_string(layout.outputLength) +
           " bytes";
}

void writeText(std::ostream& out, const MachineFacts& machine, const std::vector<PlateRig::PlatePtr>& plates,
               const PlateRig& rig) {
    out << "system\t" << machine.system << '\n';
    out << "udev\t" << (machine.udev.empty() ? "unknown" : machine.udev) << '\n';
    if (machine.rulesFiles.empty()) out << "rules\tnot installed (udev/70-ravurevare-plates.rules)\n";
    for (const auto& file : machine.rulesFiles) out << "rules\t" << file << '\n';
    for (const auto& node : machine.nodes) {
        const Finding finding = findingOf(node);
        out << "node\t" << node.node << "\tvendor " << hex4(node.vendorId) << ", product " << hex4(node.productId)
            << ", version " << hex4(node.versionNumber) << ", interface " << node.interfaceNumber << " of "
            << node.interfacesOnDevice << '\t' << (node.layout ? reportsOf(*node.layout) : "no descriptor") << '\t'
            << (finding.text.empty() ? "ok" : finding.text) << '\n';
    }
    if (plates.empty()) out << "plates\tnone found\n";
    for (const auto& plate : plates)
        out << "plate " << rig.positionOf(*plate) << '\t' << printable(plate->get_SerialNumber()) << '\t'
            << firmwareOf(*plate) << '\t' << printable(plate->get_DevicePathName()) << '\n';
}

void writeJson(std::ostream& out, const MachineFacts& machine, const std::vector<PlateRig::PlatePtr>& plates,
               const PlateRig& rig) {
    JsonWriter json;
    json.beginObject().key("system").string(machine.system).key("udev").string(machine.udev);
    json.key("rules_files").beginArray();
    for (const auto& file : machine.rulesFiles) json.string(file);
    json.endArray().key("nodes").beginArray();
    for (const auto& node : machine.nodes) {
        json.beginObject().key("node").string(node.node).key("vendor").string(hex4(node.vendorId));
        json.key("product").string(hex4(node.productId)).key("version").string(hex4(node.versionNumber));
        json.key("interface").integer(node.interfaceNumber).key("interfaces_on_device").integer(node.interfacesOnDevice);
        json.key("initialised").boolean(node.initialised).key("user_may_open").boolean(node.userMayOpen);
        json.key("reports");
        if (node.layout) {
            json.beginObject().key("numbered").boolean(node.layout->numbered);
            json.key("input_bytes").integer(static_cast<std::int64_t>(node.layout->inputLength));
            json.key("output_bytes").integer(static_cast<std::int64_t>(node.layout->outputLength)).endObject();
        } else {
            json.null();
        }
        const Finding finding = findingOf(node);
        json.key("finding");
        if (finding.text.empty())
            json.null();
        else
            json.string(finding.text);
        json.key("usable").boolean(!finding.blocks).endObject();
    }
    json.endArray().key("plates").beginArray();
    for (const auto& plate : plates) {
        beginPlateObject(json, rig.positionOf(*plate), *plate);
        json.key("firmware").string(firmwareOf(*plate)).key("path").string(plate->get_DevicePathName()).endObject();
    }
    json.endArray().endObject();
    out << json.text() << '\n';
}

}  // namespace

int runDoctor(PlateRig& rig, const DoctorOptions& options, std::ostream& out, TerminalProgress& progress) {
    const MachineFacts machine = gatherMachineFacts(options.simulated);
    const auto plates = rig.findPlates({}, progress);
    if (options.json)
        writeJson(out, machine, plates, rig);
    else
        writeText(out, machine, plates, rig);
    for (const auto& node : machine.nodes)
        if (findingOf(node).blocks) return 1;
    return 0;
}

}  // namespace ravurevare::tool
