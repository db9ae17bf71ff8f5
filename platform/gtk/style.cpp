// style.cpp - one style sheet for the screen: compact controls, and a style
// class per font of the model, added as fonts turn up.
#include "style.h"

#include <map>
#include <utility>

namespace gtkui {
namespace {

// The model lays controls out in classic dialog units: buttons and fields
// about 24 pixels high. GTK's theme pads them taller, so the padding goes.
constexpr const char* kCompactRules = R"(
.doz-window button { min-height: 0; min-width: 0; padding: 0 6px; }
.doz-window entry { min-height: 0; padding: 0 4px; }
.doz-window combobox button { min-height: 0; padding: 0 4px; }
.doz-window combobox box { min-height: 0; }
.doz-window scrolledwindow { border-width: 0; }
.doz-window treeview.view { -GtkTreeView-vertical-separator: 0; -GtkTreeView-horizontal-separator: 4; }
)";

struct Fonts {
    GtkCssProvider* provider = nullptr;
    std::map<std::pair<std::string, int>, std::string> classes;  // face and size to style class
    std::string rules = kCompactRules;
};

Fonts& TheFonts() {
    // Used on the toolkit's thread only, which may outlive static destructors at the process's end.
    static auto* fonts = new Fonts;
    return *fonts;
}

// A font face as a CSS string: quotes and backslashes escaped, nothing that could end the rule.
std::string CssString(const std::string& face) {
    std::string quoted = "\"";
    for (char c : face) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '\n' || c == '\r' || c == '{' || c == '}' || c == ';') continue;
        quoted += c;
    }
    return quoted + "\"";
}

void Reload(Fonts& fonts) { gtk_css_provider_load_from_data(fonts.provider, fonts.rules.c_str(), -1, nullptr); }

}  // namespace

void InstallStyle() {
    Fonts& fonts = TheFonts();
    if (fonts.provider) return;
    fonts.provider = gtk_css_provider_new();
    Reload(fonts);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(fonts.provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void ApplyFont(GtkWidget* widget, const win::ui::FontState& font) {
    Fonts& fonts = TheFonts();
    const auto key = std::make_pair(font.face, font.pixelHeight);
    auto found = fonts.classes.find(key);
    if (found == fonts.classes.end()) {
        const std::string name = "doz-font-" + std::to_string(fonts.classes.size());
        std::string rule = "." + name + ", ." + name + " * {";
        if (!font.face.empty()) rule += " font-family: " + CssString(font.face) + ";";
        if (font.pixelHeight > 0) rule += " font-size: " + std::to_string(font.pixelHeight) + "px;";
        fonts.rules += rule + " }\n";
        found = fonts.classes.emplace(key, name).first;
        Reload(fonts);
    }
    GtkStyleContext* context = gtk_widget_get_style_context(widget);
    for (const auto& [unused, name] : fonts.classes) gtk_style_context_remove_class(context, name.c_str());
    gtk_style_context_add_class(context, found->second.c_str());
}

}  // namespace gtkui
