/*
 * Loads the Lab Streaming Layer plugin at run time and forwards publishing calls through the
 * function table that its entry point returns. The constructor loads the library, gets the table
 * and opens a publisher with the prefix and a marker stream named after it. Every other method
 * passes that publisher handle to one table function. The destructor body closes the publisher
 * before the library_ member unloads the plugin, because members are destroyed after the body
 * runs.
 */
#include "lsl_publisher.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "lsl_outlets/plugin_abi.h"
#include "tool_error.h"

namespace ravurevare::tool {
namespace {

#if defined(_WIN32)
constexpr const char* kPluginName = "ravurevare-lsl.dll";
#else
constexpr const char* kPluginName = "ravurevare-lsl.so";
#endif

// Deliberately ends mid-sentence: the constructor appends the plugin's file name and folder.
constexpr const char* kHowToGetIt =
    "this build of ravurevare has no Lab Streaming Layer support: install liblsl (the LSL project's "
    "release packages), build ravurevare again (cmake says 'Lab Streaming Layer: liblsl ... found') "
    "and install it, which puts the plugin " ;

std::filesystem::path executableFolder() {
#if defined(_WIN32)
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::string(path, n)).parent_path();
#else
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
#endif
}

// Beside the tool (a build tree), or in the library folder of its installation
// (lib/ravurevare); never from the working directory or a search path.
std::vector<std::filesystem::path> pluginPlaces() {
    const auto folder = executableFolder();
    // Tried in this order; for an executable in /opt/x/bin, first /opt/x/bin/ravurevare-lsl.so,
    // then the plugin folder joined under /opt/x.
    return {folder / kPluginName, folder.parent_path() / RAVUREVARE_PLUGIN_FOLDER / kPluginName};
}

}  // namespace

struct LslPublisher::Library {
#if defined(_WIN32)
    HMODULE handle = nullptr;
    ~Library() {
        if (handle) FreeLibrary(handle);
    }
    void* symbol(const char* name) { return reinterpret_cast<void*>(GetProcAddress(handle, name)); }
#else
    void* handle = nullptr;
    ~Library() {
        if (handle) dlclose(handle);
    }
    void* symbol(const char* name) { return dlsym(handle, name); }
#endif
};

LslPublisher::LslPublisher(const std::string& prefix, double chunkSeconds, services::Micros hostNow)
    : library_(std::make_unique<Library>()), prefix_(prefix) {
    std::string failed;
    // The first existing file that loads wins; a file that exists but fails to load leaves its
    // reason in failed, and the last such reason is kept if no later place loads.
    for (const auto& place : pluginPlaces()) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(place, error)) continue;
#if defined(_WIN32)
        library_->handle = LoadLibraryA(place.string().c_str());
        if (!library_->handle) failed = place.string() + " does not load (error " + std::to_string(GetLastError()) + ")";
#else
        library_->handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library_->handle) failed = dlerror();
#endif
        if (library_->handle) break;
    }
    if (!library_->handle) {
        // A plugin that is present but does not load is reported apart from an absent one, which
        // gets the how-to-install message.
        if (!failed.empty()) throw ToolError("the Lab Streaming Layer plugin cannot be loaded: " + failed);
        throw ToolError(std::string(kHowToGetIt) + kPluginName + " into " + RAVUREVARE_PLUGIN_FOLDER);
    }
    const auto entry = reinterpret_cast<ravurevare_lsl_plugin_entry>(library_->symbol(RAVUREVARE_LSL_PLUGIN_ENTRY));
    if (entry == nullptr) throw ToolError("the Lab Streaming Layer plugin is of another version than this ravurevare");
    plugin_ = entry();
    char error[256] = "";
    const std::string markerSource = prefix + " markers";
    // error is a fixed buffer that the plugin may fill on failure; it starts empty, so the message
    // stays well formed either way.
    publisher_ = plugin_->open(prefix.c_str(), markerSource.c_str(), chunkSeconds, hostNow, error, sizeof error);
    if (publisher_ == nullptr) throw ToolError(std::string("cannot publish to the Lab Streaming Layer: ") + error);
}

LslPublisher::~LslPublisher() {
    if (publisher_ != nullptr) plugin_->close(publisher_);
}

std::string LslPublisher::addPlate(const PublishedPlate& plate) {
    std::vector<const char*> facts;
    // Facts go out as one null-terminated array of alternating key and value pointers; for one
    // fact this is {"a", "1", nullptr}. The pointers borrow plate's strings.
    for (const auto& [key, value] : plate.facts) {
        facts.push_back(key.c_str());
        facts.push_back(value.c_str());
    }
    facts.push_back(nullptr);
    const ravurevare_lsl_plate described{plate.serial.c_str(),
                                         plate.rateHz,
                                         {plate.labels[0].c_str(), plate.labels[1].c_str(), plate.labels[2].c_str()},
                                         plate.unit.c_str(),
                                         facts.data()};
    char error[256] = "";
    if (plugin_->add_plate(publisher_, &described, error, sizeof error) < 0)
        throw ToolError("cannot publish plate " + plate.serial + ": " + error);
    // The stream name is the prefix, a space and the serial; prefix "lab" and serial SIM0001 give
    // "lab SIM0001".
    return prefix_ + " " + plate.serial;
}

void LslPublisher::push(int plate, services::Micros hostTime, const std::array<float, 3>& forces) {
    plugin_->push(publisher_, plate, hostTime, forces.data());
}

bool LslPublisher::waitForInlets(double seconds) { return plugin_->wait_for_inlets(publisher_, seconds) != 0; }

void LslPublisher::flush() { plugin_->flush(publisher_); }

void LslPublisher::mark(const std::string& text, services::Micros hostTime) {
    plugin_->mark(publisher_, text.c_str(), hostTime);
}

}  // namespace ravurevare::tool
