// Reads our XML layout format into an element tree. The document element is the root
// element; every XML element is one UI element of the kind its tag names, with its properties
// as attributes. A value written "{Key}" is taken from the resource dictionaries; Style="Key"
// applies a style's attributes before the element's own. Any unknown tag, attribute or bad
// value fails the whole load with a message that names the line.
#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "app_core.h"
#include "layout_loader.h"
#include "lumora/controls.h"
#include "lumora/template_grid.h"
#include "lumora/tree_control.h"
#include "path_resolve.h"
#include "win/text_convert.h"

namespace PubLumora {

namespace {

// Turns layout text into a tree of reference-counted elements in one recursive pass.
// LumLoadLayoutText parses the XML, hands a CLoader the text, the base folder and a resource
// lookup, and calls Build on the document element. Build creates the element its tag maps to, runs
// the style and then the attributes through Apply, which passes control-specific names on to
// ApplyControl, and then builds the children. Failure travels up as false or null while the reason
// waits in the loader's error string, which Build prefixes with a position in the layout.
const std::map<std::string, int>& Kinds()
{
    // Tags match exactly, case included, so <button> is unknown. A new kind needs an entry here
    // before a layout can use it.
    static const std::map<std::string, int> kinds = {
        {"Element", LUM_KIND_ELEMENT},       {"Text", LUM_KIND_TEXT},
        {"Button", LUM_KIND_BUTTON},         {"CheckBox", LUM_KIND_CHECKBOX},
        {"Canvas", LUM_KIND_CANVAS},         {"StackPanel", LUM_KIND_STACK_PANEL},
        {"DockPanel", LUM_KIND_DOCK_PANEL},  {"Grid", LUM_KIND_GRID_PANEL},
        {"Border", LUM_KIND_BORDER},         {"Slider", LUM_KIND_SLIDER},
        {"Image", LUM_KIND_IMAGE},           {"ScrollPanel", LUM_KIND_SCROLL_PANEL},
        {"TreeControl", LUM_KIND_TREE},      {"PhotoViewer", LUM_KIND_PHOTO_VIEWER},
        {"Edit", LUM_KIND_EDIT},             {"ComboBox", LUM_KIND_COMBO},
        {"TemplateGrid", LUM_KIND_TEMPLATE_GRID}, {"BrowserHost", LUM_KIND_BROWSER_HOST},
        {"Menu", LUM_KIND_MENU},             {"MenuItem", LUM_KIND_MENU_ITEM},
    };
    return kinds;
}

// State of one load. The value parsers (Number, Thickness, Bool, Lengths, Align) only signal
// failure; the caller, which knows the attribute name, words the message. Functions that go
// through Fail have already set error when they return false.
struct CLoader {
    // Must be set before Build, since calling an empty std::function throws. The callers adopt the
    // result, so the lookup has to return a reference they may release.
    std::function<LumValue*(const char*)> find;  // referenced value or null
    std::wstring baseFolder;
    std::string error;

    // The constant false lets a caller record the reason and leave in one statement, as in return
    // Fail(...).
    bool Fail(const std::string& what)
    {
        error = what;
        return false;
    }

    // Takes the whole string or nothing, and writes *out only on success, so a caller's default
    // survives a failed parse.
    bool Number(const std::string& v, double* out)
    {
        char* end = nullptr;
        double d = strtod(v.c_str(), &end);
        // *end catches trailing characters, as in "12px", and isfinite refuses the "inf" and "nan"
        // that strtod itself accepts. The empty test is needed because strtod stops at the
        // terminator there too and would otherwise yield 0.
        if (v.empty() || *end || !std::isfinite(d))
            return false;
        *out = d;
        return true;
    }

    bool Numbers(const std::string& v, std::vector<double>* out)
    {
        std::stringstream ss(v);
        std::string part;
        out->clear();
        // strtod skips leading blanks, so "1, 2" parses, while "1 ,2" fails on the blank after the
        // 1. An empty part, as in "1,,2", fails in Number, but getline yields no part after a
        // final comma, so "1,2," gives two values.
        while (std::getline(ss, part, ',')) {
            double d;
            if (!Number(part, &d))
                return false;
            out->push_back(d);
        }
        // An empty string yields no parts at all and is refused here.
        return !out->empty();
    }

    // One number fills all four members, two alternate, four are taken in order: "5" gives {5, 5,
    // 5, 5} and "4,2" gives {4, 2, 4, 2}. Three numbers, or more than four, are refused.
    bool Thickness(const std::string& v, LumThickness* t)
    {
        std::vector<double> n;
        if (!Numbers(v, &n))
            return false;
        if (n.size() == 1)
            *t = {n[0], n[0], n[0], n[0]};
        else if (n.size() == 2)
            *t = {n[0], n[1], n[0], n[1]};
        else if (n.size() == 4)
            *t = {n[0], n[1], n[2], n[3]};
        else
            return false;
        return true;
    }

    bool Bool(const std::string& v, bool* out)
    {
        if (v == "true" || v == "True" || v == "1")
            *out = true;
        else if (v == "false" || v == "False" || v == "0")
            *out = false;
        else
            return false;
        return true;
    }

    // Parses the sizes of rows or columns into the vector it is given, clearing it first. On
    // failure the vector keeps the parts read so far, which is acceptable because the element is
    // then dropped by Build.
    bool Lengths(const std::string& v, std::vector<LumGridLength>* out)
    {
        std::stringstream ss(v);
        std::string part;
        out->clear();
        while (std::getline(ss, part, ',')) {
            LumGridLength l;
            // The word is compared exactly, without trimming: in "auto, auto" the second part
            // starts with a blank, falls through to Number and fails the list.
            if (part == "auto" || part == "Auto") {
                l.kind = LumGridLength::AUTO;
            } else if (!part.empty() && part.back() == '*') {
                l.kind = LumGridLength::STAR;
                std::string w = part.substr(0, part.size() - 1);
                // A bare "*" skips the parse and leaves the weight at the default of
                // LumGridLength. For "2*" the star is cut off and 2 is parsed; a negative weight
                // is refused.
                if (!w.empty() && (!Number(w, &l.value) || l.value < 0))
                    return false;
            } else {
                l.kind = LumGridLength::FIXED;
                if (!Number(part, &l.value) || l.value < 0)
                    return false;
            }
            out->push_back(l);
        }
        return !out->empty();
    }

    // Both axes share this table, so Left and Top give the same start value. -1 means no match,
    // and Apply tests for it with a < 0, so the real constants must not be negative.
    static int Align(const std::string& v)
    {
        if (v == "Stretch")
            return LUM_ALIGN_STRETCH;
        if (v == "Left" || v == "Top")
            return LUM_ALIGN_START;
        if (v == "Center")
            return LUM_ALIGN_CENTER;
        if (v == "Right" || v == "Bottom")
            return LUM_ALIGN_END;
        return -1;
    }

    // "{Key}" is replaced by the text of the resource.
    bool Resolve(const std::string& raw, std::string* out)
    {
        // The braces must enclose the entire value: "{Key}" is looked up, "a {Key}" stays literal.
        // The size test keeps a lone "{" or an empty string away from the substr below.
        if (raw.size() < 2 || raw.front() != '{' || raw.back() != '}') {
            *out = raw;
            return true;
        }
        std::string key = raw.substr(1, raw.size() - 2);
        // Adopt takes over the reference that find returned, so it is released on each way out of
        // the function.
        auto v = LumPtr<LumValue>::Adopt(find(key.c_str()));
        // Styles and storyboards have no text form to use as an attribute value. Other kinds go
        // through GetString, and the resulting text is parsed like a literal, so a colour resource
        // must yield text that LumParseColor reads.
        if (!v || v->GetKind() == LumValue::STYLE || v->GetKind() == LumValue::STORYBOARD)
            return Fail("resource \"" + key + "\" not found or not a text value");
        *out = NrWideToUtf8(v->GetString());
        return true;
    }

    // Sets one attribute from its text, for style setters and the element's own attributes alike.
    // Each value takes effect at once and in the order of the calls, so a later one overrides an
    // earlier one, and a failure leaves the earlier ones set on an element that Build then
    // discards.
    bool Apply(Element* e, const std::string& name, const std::string& raw)
    {
        std::string v;
        // Resolving first lets "{Key}" work for every attribute handled here or in ApplyControl.
        // Resolve has already set the error, so bad() is not used.
        if (!Resolve(raw, &v))
            return false;
        auto bad = [&]() { return Fail("bad value \"" + v + "\" of " + name); };
        double d = 0;
        bool b = false;
        LumThickness t;
        if (name == "Name") {
            e->SetName(v.c_str());
        } else if (name == "Width" || name == "Height") {
            // NaN is what SetWidth and SetHeight receive for automatic size. Number refuses a
            // written "nan", so it can only come from this word.
            if (v == "auto" || v == "Auto")
                d = NAN;
            else if (!Number(v, &d) || d < 0)
                return bad();
            name == "Width" ? e->SetWidth(d) : e->SetHeight(d);
        } else if (name == "MinWidth" || name == "MinHeight") {
            if (!Number(v, &d) || d < 0)
                return bad();
            // The setter takes both dimensions, so the one not named is read back and passed
            // again. The alignment, canvas position and grid cell attributes below work the same
            // way.
            name == "MinWidth" ? e->SetMinSize(d, e->GetMinHeight()) : e->SetMinSize(e->GetMinWidth(), d);
        } else if (name == "Margin" || name == "Padding") {
            if (!Thickness(v, &t))
                return bad();
            name == "Margin" ? e->SetMargin(t.left, t.top, t.right, t.bottom) : e->SetPadding(t.left, t.top, t.right, t.bottom);
        } else if (name == "Visibility") {
            if (v == "Visible")
                e->SetVisibility(LUM_VISIBLE);
            else if (v == "Hidden")
                e->SetVisibility(LUM_HIDDEN);
            else if (v == "Collapsed")
                e->SetVisibility(LUM_COLLAPSED);
            else
                return bad();
        } else if (name == "IsEnabled" || name == "IsHitTestVisible" || name == "Focusable" ||
                   name == "IsChecked" || name == "TextWrapping" || name == "ShowsChecked" ||
                   name == "IsTabStop" || name == "IsDefault") {
            // The value is parsed before the owner is checked, so a malformed IsChecked on a Text
            // is reported as a bad value, not as a misplaced attribute.
            if (!Bool(v, &b))
                return bad();
            if (name == "IsEnabled")
                e->SetEnabled(b);
            else if (name == "IsHitTestVisible")
                e->SetHitTestVisible(b);
            else if (name == "Focusable")
                e->SetFocusable(b);
            else if (name == "IsTabStop")
                e->SetTabStop(b);
            else if (name == "IsDefault" && e->GetType() == LUM_KIND_BUTTON)
                static_cast<Button*>(e)->SetDefault(b);
            else if (name == "IsDefault")
                return Fail(name + " belongs to a Button");
            else if (name == "TextWrapping")
                e->SetTextWrapping(b);
            else if (auto* cb = dynamic_cast<CheckBox*>(e))
                name == "ShowsChecked" ? cb->SetShowsChecked(b) : cb->SetChecked(b);
            else
                return Fail(name + " belongs to a CheckBox");
        } else if (name == "TextTrimming") {
            if (v == "None")
                e->SetTextTrimming(LUM_TRIM_NONE);
            else if (v == "CharacterEllipsis")
                e->SetTextTrimming(LUM_TRIM_END);
            else if (v == "Middle")
                e->SetTextTrimming(LUM_TRIM_MIDDLE);
            else
                return bad();
        } else if (name == "Text") {
            e->SetText(NrUtf8ToWide(v).c_str());
        } else if (name == "ToolTip") {
            e->SetToolTip(NrUtf8ToWide(v).c_str());
        } else if (name == "Tag") {
            if (!Number(v, &d))
                return bad();
            // The cast drops a fraction: "3.7" is stored as 3.
            e->SetTag(static_cast<INT_PTR>(d));
        } else if (name == "Background" || name == "Foreground" || name == "BorderBrush") {
            LumColor c;
            if (!LumParseColor(v, &c))
                return bad();
            // The border has one setter for colour and thickness. A brush set while the thickness
            // is 0 brings a thickness of 1 so that it shows; a thickness of 2 set earlier stays 2.
            if (name == "Background")
                e->SetBackground(c);
            else if (name == "Foreground")
                e->SetForeground(c);
            else
                e->SetBorder(c, e->GetBorderThickness() > 0 ? e->GetBorderThickness() : 1);
        } else if (name == "BorderThickness") {
            if (!Number(v, &d) || d < 0)
                return bad();
            // Keeps the colour already set, so BorderBrush followed by BorderThickness ends with
            // both values as written.
            e->SetBorder(e->GetBorderColor(), d);
        } else if (name == "FontSize") {
            // Zero is refused here, unlike for the sizes above, which accept it.
            if (!Number(v, &d) || d <= 0)
                return bad();
            e->SetFontSize(d);
        } else if (name == "Opacity") {
            if (!Number(v, &d))
                return bad();
            e->SetOpacity(d);
        } else if (name == "HorizontalAlignment" || name == "VerticalAlignment") {
            int a = Align(v);
            if (a < 0)
                return bad();
            // The first letter tells the two names apart, as only they reach this branch.
            name[0] == 'H' ? e->SetAlignment(a, e->GetVerticalAlignment()) : e->SetAlignment(e->GetHorizontalAlignment(), a);
        } else if (name == "Left" || name == "Top") {
            if (!Number(v, &d))
                return bad();
            name == "Left" ? e->SetCanvasPosition(d, e->GetTop()) : e->SetCanvasPosition(e->GetLeft(), d);
        } else if (name == "Dock") {
            static const std::map<std::string, int> docks = {
                {"Left", LUM_DOCK_LEFT}, {"Top", LUM_DOCK_TOP}, {"Right", LUM_DOCK_RIGHT},
                {"Bottom", LUM_DOCK_BOTTOM}, {"Fill", LUM_DOCK_FILL}};
            auto it = docks.find(v);
            if (it == docks.end())
                return bad();
            e->SetDock(it->second);
        } else if (name == "Orientation") {
            if (v != "Horizontal" && v != "Vertical")
                return bad();
            e->SetHorizontal(v == "Horizontal");
        } else if (name == "Rows" || name == "Columns") {
            // Lengths fills the element's own vector in place. Because it clears first, Rows on an
            // element replaces the rows its style set instead of adding to them.
            if (!Lengths(v, name == "Rows" ? &e->Rows() : &e->Columns()))
                return bad();
        } else if (name == "Row" || name == "Column") {
            if (!Number(v, &d) || d < 0)
                return bad();
            // Cells count from 0, as negative numbers alone are refused, and a fraction is cut off
            // by the cast.
            name == "Row" ? e->SetGridCell(static_cast<int>(d), e->GetColumn()) : e->SetGridCell(e->GetRow(), static_cast<int>(d));
        } else {
            // Names not handled above go on with the resolved text, so ApplyControl must not call
            // Resolve again.
            return ApplyControl(e, name, v);
        }
        return true;
    }

    // Handles the attributes that belong to a single control class. Each branch casts the element
    // to that class first and fails when it is another kind, so a misplaced attribute is an error
    // rather than silently ignored. Names matching no branch end in the unknown attribute message.
    bool ApplyControl(Element* e, const std::string& name, const std::string& v)
    {
        auto bad = [&]() { return Fail("bad value \"" + v + "\" of " + name); };
        double d = 0;
        if (name == "Source") {
            auto* img = dynamic_cast<Image*>(e);
            if (!img)
                return Fail("Source belongs to an Image");
            // A relative picture path is joined to the layout's base folder, not to the working
            // directory.
            std::wstring path = LumJoinPath(baseFolder, NrUtf8ToWide(v));
            // The message comes from the layer's last error text instead of bad(), so the reason
            // SetSource left there reaches the user.
            if (!img->SetSource(path.c_str()))
                return Fail(LumGetLastErrorText());
            return true;
        }
        if (name == "Minimum" || name == "Maximum" || name == "Value" || name == "SmallChange") {
            auto* s = dynamic_cast<Slider*>(e);
            if (!s)
                return Fail(name + " belongs to a Slider");
            if (!Number(v, &d))
                return bad();
            // Attributes arrive one at a time, so the range may be inverted for a moment. Each end
            // pushes the other along: with a range of 0 to 10, Minimum="50" gives 50 to 50, and a
            // following Maximum="100" gives 50 to 100.
            if (name == "Minimum")
                s->SetRange(d, std::max(d, s->GetMaximum()));
            else if (name == "Maximum")
                s->SetRange(std::min(d, s->GetMinimum()), d);
            else if (name == "Value")
                s->SetValue(d);
            else
                s->SetSmallChange(d);
            return true;
        }
        if (name == "Items" || name == "SelectedIndex") {
            auto* c = dynamic_cast<ComboBox*>(e);
            if (!c)
                return Fail(name + " belongs to a ComboBox");
            if (name == "Items") {
                std::stringstream ss(v);
                std::string item;
                // Pieces between semicolons become items: "a;b" adds two, "a;;b" adds an empty one
                // in the middle, and a final semicolon adds nothing.
                while (std::getline(ss, item, ';'))
                    c->AddItem(NrUtf8ToWide(item).c_str());
            } else if (!Number(v, &d) || !c->SetSelectedIndex(static_cast<int>(d))) {
                // Reached for text that is not a number and also for an index the box refuses.
                // Attributes run in written order, so Items has to come before SelectedIndex for
                // the index to find its item.
                return bad();
            }
            return true;
        }
        if (name == "MaxLength") {
            auto* ed = dynamic_cast<Edit2*>(e);
            if (!ed)
                return Fail("MaxLength belongs to an Edit");
            if (!Number(v, &d) || d < 0)
                return bad();
            ed->SetMaxLength(static_cast<int>(d));
            return true;
        }
        if (name == "MultiLine") {
            auto* ed = dynamic_cast<Edit2*>(e);
            if (!ed)
                return Fail("MultiLine belongs to an Edit");
            bool on = false;
            if (!Bool(v, &on))
                return bad();
            ed->SetMultiLine(on);
            return true;
        }
        if (name == "HintText") {
            auto* ed = dynamic_cast<Edit2*>(e);
            if (!ed)
                return Fail("HintText belongs to an Edit");
            ed->SetHintText(NrUtf8ToWide(v).c_str());
            return true;
        }
        if (name == "IsSnapToTick") {
            auto* s = dynamic_cast<Slider*>(e);
            if (!s)
                return Fail("IsSnapToTick belongs to a Slider");
            if (v != "true" && v != "false" && v != "True" && v != "False")
                return bad();
            s->SetSnapToTick(v == "true" || v == "True");
            return true;
        }
        if (name == "ItemWidth" || name == "ItemHeight" || name == "ItemSpacing" || name == "GridStyle") {
            auto* g = dynamic_cast<TemplateGrid*>(e);
            if (!g)
                return Fail(name + " belongs to a TemplateGrid");
            if (!Number(v, &d) || d < 0)
                return bad();
            if (name == "ItemSpacing")
                g->SetItemSpacing(static_cast<int>(d));
            else if (name == "GridStyle")
                g->SetStyle(static_cast<UINT>(d));
            else
                g->SetItemSize(name == "ItemWidth" ? d : -1, name == "ItemHeight" ? d : -1);
            return true;
        }
        return Fail("unknown attribute \"" + name + "\"");
    }

    // Trees are walked recursively (here, in layout passes, in drawing): a bound on the depth
    // keeps a hostile file from exhausting the stack.
    static constexpr int kMaxDepth = 200;

    // Returns the finished element, or null with error set. The root has depth 0, so depth 200 is
    // still built and 201 is refused. The check comes before anything is created, and templates
    // count toward the same limit.
    LumPtr<Element> Build(const pugi::xml_node& node, int depth = 0)
    {
        if (depth > kMaxDepth) {
            Fail("line " + std::to_string(LineOf(node)) + ": elements nested deeper than " + std::to_string(kMaxDepth) +
                 " levels");
            return nullptr;
        }
        auto kind = Kinds().find(node.name());
        if (kind == Kinds().end()) {
            Fail("line " + std::to_string(LineOf(node)) + ": unknown element <" + node.name() + ">");
            return nullptr;
        }
        // Adopt owns the new element from here on, so each failing return below releases it
        // together with the children already attached.
        auto e = LumPtr<Element>::Adopt(Element::Create(kind->second));
        bool ok = true;
        // Handled ahead of the attribute loop, so that the element's own values win wherever Style
        // stands in the tag.
        if (pugi::xml_attribute style = node.attribute("Style")) {
            auto v = LumPtr<LumValue>::Adopt(find(style.value()));
            if (!v || v->GetKind() != LumValue::STYLE) {
                ok = Fail(std::string("style \"") + style.value() + "\" not found");
            } else {
                for (const auto& s : v->GetStyleSetters()) {
                    // A setter goes through the same Apply as an attribute, so its value may be a
                    // "{Key}" too. A setter named Style ends as an unknown attribute, which means
                    // styles cannot be chained this way.
                    if (!(ok = Apply(e, s.first, s.second))) {
                        // Names the style, since the faulty value is not in the tag that the
                        // message will point to.
                        error = std::string("style \"") + style.value() + "\": " + error;
                        break;
                    }
                }
            }
        }
        for (pugi::xml_attribute a = node.first_attribute(); ok && a; a = a.next_attribute()) {
            // Style was consumed above; passed to Apply it would fail as an unknown attribute.
            if (strcmp(a.name(), "Style") != 0)
                ok = Apply(e, a.name(), a.value());
        }
        for (pugi::xml_node c = node.first_child(); ok && c; c = c.next_sibling()) {
            // Skips comments and text between tags, so text content is not turned into a Text
            // element.
            if (c.type() != pugi::node_element)
                continue;
            // Accepted only under the two kinds that repeat items. Under any other element the tag
            // falls through to Build, which has no kind for it and fails the load.
            if (strcmp(c.name(), "ItemTemplate") == 0 &&
                (e->GetType() == LUM_KIND_TREE || e->GetType() == LUM_KIND_TEMPLATE_GRID)) {
                std::string xml;
                ok = ItemTemplate(c, depth, &xml);
                if (auto* tree = dynamic_cast<TreeControl*>(e.Get()))
                    tree->SetItemTemplate(xml);
                else if (auto* grid = dynamic_cast<TemplateGrid*>(e.Get()))
                    grid->SetItemTemplate(xml);
                continue;
            }
            // Must be caught before the recursive Build, because a transform is not an element and
            // its tag is not in Kinds.
            if (strcmp(c.name(), "RotateTransform") == 0) {
                ok = RotateTransform(c, e);
                continue;
            }
            LumPtr<Element> child = Build(c, depth + 1);
            if (!child) {
                ok = false;
                break;
            }
            e->AddChild(child);
        }
        if (!ok) {
            if (error.rfind("line ", 0) != 0)
                error = "line " + std::to_string(LineOf(node)) + ": " + error;
            return nullptr;
        }
        return e;
    }

    // <RotateTransform Name="" Angle="" CenterX="" CenterY=""/> under the element it turns.
    bool RotateTransform(const pugi::xml_node& node, Element* owner)
    {
        auto t = LumPtr<LumRotateTransform>::Adopt(LumRotateTransform::Create());
        double angle = 0, cx = 0, cy = 0;
        bool ok = true;
        for (pugi::xml_attribute a = node.first_attribute(); ok && a; a = a.next_attribute()) {
            std::string name = a.name();
            // Picks the variable the attribute fills; null means a name that is neither Name nor a
            // number. Angle and centre default to 0 when left out.
            double* slot = name == "Angle" ? &angle : name == "CenterX" ? &cx : name == "CenterY" ? &cy : nullptr;
            if (name == "Name")
                t->SetName(a.value());
            else if (!slot)
                ok = Fail("line " + std::to_string(LineOf(node)) + ": unknown attribute \"" + name + "\" of RotateTransform");
            else if (!Number(a.value(), slot) || !std::isfinite(*slot))
                ok = Fail("line " + std::to_string(LineOf(node)) + ": bad value \"" + a.value() + "\" of RotateTransform " + name);
        }
        // A second transform would replace the first, so it is refused.
        if (ok && owner->GetRenderTransform())
            ok = Fail("line " + std::to_string(LineOf(node)) + ": an element has one RotateTransform");
        if (ok) {
            t->SetAngle(angle);
            t->SetCenter(cx, cy);
            owner->SetRenderTransform(t);
        }
        return ok;
    }

    // The first element inside <ItemTemplate> is kept as XML and built for every row or grid
    // item; it is built once here so that a bad template fails the layout, not an item later.
    bool ItemTemplate(const pugi::xml_node& node, int depth, std::string* out)
    {
        pugi::xml_node first = node.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
        if (!first)
            return Fail("line " + std::to_string(LineOf(node)) + ": an ItemTemplate holds one element");
        // The built element is released at once; only its success matters. Passing depth + 1 keeps
        // nested templates within the limit that Build enforces.
        if (!Build(first, depth + 1))
            return false;
        std::ostringstream xml;
        // The raw format writes the element without added indentation or line breaks.
        first.print(xml, "", pugi::format_raw);
        *out = xml.str();
        return true;
    }

    // Borrowed, not copied: the layout text must outlive the loader. When it is null, LineOf
    // answers 1.
    const char* text = nullptr;
    // Counts the newlines before the node's offset in the source, starting from 1. It scans from
    // the beginning on each call, which is affordable because only error messages use it. pugixml
    // gives a negative offset when it has none, and the result is then 1.
    int LineOf(const pugi::xml_node& node) const
    {
        ptrdiff_t off = node.offset_debug();
        int line = 1;
        for (ptrdiff_t i = 0; text && i < off && text[i]; ++i)
            line += text[i] == '\n';
        return line;
    }
};

}  // namespace

// Writes *out only on success. Names must match in case, and digits may be in either case.
bool LumParseColor(const std::string& v, LumColor* out)
{
    static const std::map<std::string, LumColor> names = {
        {"Transparent", 0}, {"White", 0xFFFFFFFF}, {"Black", 0xFF000000}, {"Gray", 0xFF808080},
        {"Red", 0xFFFF0000}, {"Green", 0xFF008000}, {"Blue", 0xFF0000FF}};
    auto it = names.find(v);
    if (it != names.end()) {
        *out = it->second;
        return true;
    }
    // Checking every character up front means strtoul below cannot stop early or accept a sign or
    // blank.
    if (v.size() < 2 || v[0] != '#' || v.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        return false;
    std::string h = v.substr(1);
    // Short forms are widened in steps: "#1AF" becomes "11AAFF", and then "FF11AAFF" with an
    // opaque alpha in front. Eight digits pass unchanged, and any other length, such as "#1234",
    // is refused.
    if (h.size() == 3)
        h = std::string{h[0], h[0], h[1], h[1], h[2], h[2]};
    if (h.size() == 6)
        h = "FF" + h;
    if (h.size() != 8)
        return false;
    *out = static_cast<LumColor>(strtoul(h.c_str(), nullptr, 16));
    return true;
}

int LumLoadLayoutText(const char* xml, const std::wstring& baseFolder, Element** root, Resources* resources,
                      CAppCore* core, std::string* error)
{
    pugi::xml_document doc;
    // A null text is parsed as an empty one, which pugixml reports as a failure, so it ends in the
    // malformed layout message.
    pugi::xml_parse_result parsed = doc.load_string(xml ? xml : "");
    if (!parsed) {
        int line = 1;
        for (ptrdiff_t i = 0; xml && i < parsed.offset && xml[i]; ++i)
            line += xml[i] == '\n';
        *error = "malformed layout, line " + std::to_string(line) + ": " + parsed.description();
        return 0;
    }
    CLoader loader;
    loader.text = xml;
    loader.baseFolder = baseFolder;
    // Searches the caller's dictionary first, then the core's own, then the shared one, so the
    // nearest definition of a key hides the others. The captured raw pointers are used only during
    // this call.
    loader.find = [resources, core](const char* key) -> LumValue* {
        LumValue* v = resources ? resources->FindResource(key) : nullptr;
        if (!v && core && core->resources)
            v = core->resources->FindResource(key);
        if (!v && core && core->shared)
            v = core->shared->FindResource(key);
        return v;
    };
    LumPtr<Element> e = loader.Build(doc.document_element());
    if (!e) {
        *error = loader.error;
        // On failure *root is left untouched; on success Detach passes the loader's reference to
        // the caller, who must release it.
        return 0;
    }
    *root = e.Detach();
    return 1;
}

}  // namespace PubLumora
