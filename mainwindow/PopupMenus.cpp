// The main window's menus and tool-bar buttons that the state rules name:
// the items and buttons are made here when nobody made them before, the three
// pop-up menus are built, and each menu prepares its items as it opens. The
// options menu draws its items itself: a state picture, an option picture and
// the translated text, 260 x 32 pixels each.
#include <QAction>
#include <QBoxLayout>
#include <QLayout>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QToolButton>
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/Translate.h"
#include "mainwindow/ControlStates.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/ButtonRules.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskPaint.h"

namespace {

// With an item rect 260 wide the text starts 54 pixels in (2 + 16 + 2 + 32 + 2), which leaves 205
// pixels for it. The width does not grow with the text, so a longer translation is cut off at the
// right.
constexpr int kOptionsItemWidth = 260;  // pixels
// Equal to kOptionPictureSize on purpose of the layout: DrawmenuOptionsItem places everything by
// the option picture's height, not by the item's rect, so changing one of the two alone leaves a
// gap or lets pictures overlap the next item.
constexpr int kOptionsItemHeight = 32;  // pixels
constexpr int kStatePictureSize = 16;   // pixels
constexpr int kOptionPictureSize = 32;  // pixels
// Holds the picture's index and also marks an item as drawn by the window: OptionsMenuStyle leaves
// an item without this property to the ordinary style.
constexpr const char* kOptionPictureProperty = "optionPicture";

// The object name is the key of the command, so renaming an item or button in the tables below
// also changes which command it asks for.
void RunCommand(const QString& name) {
    meridal::RunMenuCommand(name.toStdString());
}

// Routes the item's or button's clicks to the command table under its name.
void RouteToCommandTable(TFormCNC* f, QAction* a) {
    // The object name must be set before this call. Both the list entry and the name held by the
    // connection are copies taken now, and a later setObjectName would reach neither.
    f->MenuCommandNames.push_back(a->objectName());
    // The action is its own context object, so the connection ends with it, and the lambda holds a
    // copy of the name and no pointer to the form.
    QObject::connect(a, &QAction::triggered, a, [name = a->objectName()] { RunCommand(name); });
}
void RouteToCommandTable(TFormCNC* f, QToolButton* b) {
    // Works as for an action, but on clicked, which click() in code also emits while setChecked()
    // does not. Menu items that press a button through click() therefore run its command too.
    f->MenuCommandNames.push_back(b->objectName());
    QObject::connect(b, &QToolButton::clicked, b, [name = b->objectName()] { RunCommand(name); });
}

// ---- the pictures -----------------------------------------------------------------------

// State pictures by index: 0 neither, 2 on, 4 off (the others unused).
const QPixmap& StatePicture(int index) {
    // Drawn at the first call and kept until the program ends. A QPixmap needs the running GUI
    // application, so the pictures can't be made as globals at start-up, and the plain flag relies
    // on calls from the GUI thread alone.
    static QPixmap pictures[5];
    static bool made = false;
    if (!made) {
        made = true;
        for (int i = 0; i < 5; ++i) {
            QPixmap pm(kStatePictureSize, kStatePictureSize);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(80, 80, 80), 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(1.5, 1.5, 12, 12));
            // Each index gets the same white box; 2 adds a tick and 0 a dash. Index 4 adds
            // nothing, so off is shown by the bare box.
            if (i == 2) {
                p.setPen(QPen(QColor(0, 128, 0), 2.2));
                p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(7, 11), QPointF(12, 4)}));
            } else if (i == 0) {
                p.setPen(QPen(QColor(120, 120, 120), 2));
                p.drawLine(QPointF(4.5, 7.5), QPointF(10.5, 7.5));
            }
            pictures[i] = pm;
        }
    }
    // An index out of range is pulled to the nearest end: -1 gives the dash of 0, and 7 gives the
    // bare box of 4.
    return pictures[std::clamp(index, 0, 4)];
}

// Option pictures, one per options item.
const QPixmap& OptionPicture(int index) {
    // The index is the OptionPicture of a row in kOptionsItemsTable. Indexes 0 to 6 have a drawing
    // of their own and any higher one falls to the default, so a new item needs a new case to be
    // told apart.
    static QPixmap pictures[meridal::kOptionsItems];
    static bool made = false;
    if (!made) {
        made = true;
        for (int i = 0; i < meridal::kOptionsItems; ++i) {
            QPixmap pm(kOptionPictureSize, kOptionPictureSize);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            const QColor copper(200, 120, 40), tool(40, 90, 200), warn(210, 40, 40);
            switch (i) {
            case 0: // the spindle's path
                p.setPen(QPen(tool, 2));
                p.drawPolyline(QPolygonF({QPointF(4, 26), QPointF(10, 8), QPointF(18, 22),
                                          QPointF(28, 6)}));
                break;
            case 1: // a thumb tack
                p.setPen(QPen(Qt::darkGray, 2));
                p.drawLine(QPointF(16, 16), QPointF(16, 29));
                p.setPen(Qt::NoPen);
                p.setBrush(warn);
                p.drawEllipse(QPointF(16, 11), 7, 7);
                break;
            case 2: // a rule violation
                p.setPen(QPen(warn, 2));
                p.setBrush(QColor(255, 220, 60));
                p.drawPolygon(QPolygonF({QPointF(16, 4), QPointF(29, 28), QPointF(3, 28)}));
                p.drawLine(QPointF(16, 12), QPointF(16, 20));
                p.drawPoint(QPointF(16, 24));
                break;
            case 3: // a forced cut between two pads
                p.setPen(Qt::NoPen);
                p.setBrush(copper);
                p.drawRect(3, 8, 10, 16);
                p.drawRect(19, 8, 10, 16);
                p.setPen(QPen(tool, 2));
                p.drawLine(QPointF(16, 3), QPointF(16, 29));
                break;
            case 4: // copper cleared all over
                p.setPen(QPen(tool, 1.5));
                // Ten slanted lines, 6 pixels apart. They start left of the picture and run past
                // its right edge so that the hatching also fills the corners; the painter clips
                // what lies outside, such as the first line's start at x = -20.
                for (int k = -24; k < 32; k += 6)
                    p.drawLine(QPointF(k + 4, 28), QPointF(k + 28, 4));
                break;
            case 5: // two layers seen through each other
                p.setPen(Qt::NoPen);
                // The alpha of 150 lets the lower square show through where the two overlap, from
                // 11 to 21 in both directions.
                p.setBrush(QColor(200, 120, 40, 150));
                p.drawRect(3, 3, 18, 18);
                p.setBrush(QColor(40, 90, 200, 150));
                p.drawRect(11, 11, 18, 18);
                break;
            case 6: // spikes taken off
                p.setPen(QPen(copper, 2));
                p.drawPolyline(QPolygonF({QPointF(3, 24), QPointF(9, 8), QPointF(15, 24),
                                          QPointF(21, 8), QPointF(27, 24)}));
                p.setPen(QPen(tool, 2));
                p.drawLine(QPointF(3, 28), QPointF(29, 28));
                break;
            default: { // a fish tail
                p.setPen(QPen(tool, 2));
                QPainterPath path(QPointF(4, 6));
                path.quadTo(QPointF(16, 16), QPointF(28, 6));
                path.moveTo(QPointF(16, 14));
                path.lineTo(QPointF(16, 28));
                p.drawPath(path);
                break;
            }
            }
            pictures[i] = pm;
        }
    }
    // Clamped like the state pictures, so a wrong index shows the first or last picture instead of
    // reading past the array.
    return pictures[std::clamp(index, 0, meridal::kOptionsItems - 1)];
}

// An enabled picture is returned as it is, sharing its data with the cached one. For a disabled
// one QIcon derives the grey look anew at each call, so nothing has to be cached twice.
QPixmap Greyed(const QPixmap& pm, bool enabled) {
    return enabled ? pm : QIcon(pm).pixmap(pm.size(), QIcon::Disabled);
}

// The options menu's look: its items are measured and drawn by the window.
class OptionsMenuStyle : public QProxyStyle {
public:
    // The form does the drawing through DrawmenuOptionsItem, so it must exist as long as the menu
    // can paint.
    explicit OptionsMenuStyle(TFormCNC* form) : form_(form) {}

    // The size Qt worked out from text and icon is ignored for menu items. Separators and all
    // other contents keep the base style's measure.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        // The cast gives null when the option is of another type, so item is tested before its
        // fields are read. Unlike drawControl, this does not ask for the picture property: any
        // item put in this menu gets the fixed size.
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type == CT_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator)
            return QSize(kOptionsItemWidth, kOptionsItemHeight);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* menu = qobject_cast<const QMenu*>(widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // The style option does not say which action it stands for, so the action is found by the
        // middle of the rect being painted. Without a menu as the widget there is no action and
        // the base style draws.
        QAction* action = menu && item ? menu->actionAt(option->rect.center()) : nullptr;
        // Other elements, and items without the picture property such as separators, go to the
        // base style unchanged.
        if (element != CE_MenuItem || !action ||
            !action->property(kOptionPictureProperty).isValid()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The same painter goes on to draw the other items, so the pen set here and the background
        // mode set in DrawmenuOptionsItem must not leak out of this item.
        painter->save();
        // A disabled item can carry State_Selected when the keyboard or mouse stands on it; it is
        // still drawn without the highlight so that it doesn't look ready to use.
        const bool selected = (option->state & State_Selected) && action->isEnabled();
        painter->fillRect(option->rect, option->palette.brush(selected ? QPalette::Highlight
                                                                       : QPalette::Window));
        painter->setPen(option->palette.color(
            action->isEnabled() ? QPalette::Active : QPalette::Disabled,
            selected ? QPalette::HighlightedText : QPalette::WindowText));
        // An item whose state has not been set passes -1, which keeps it distinct from a real
        // state of 0.
        const QVariant state = action->property(meridal::kMenuStateProperty);
        form_->DrawmenuOptionsItem(
            *painter, option->rect,
            meridal::GetMenuOptionsCheckImageIndex(state.isValid() ? state.toInt() : -1),
            action->property(kOptionPictureProperty).toInt(), action->text(),
            action->isEnabled());
        painter->restore();
    }

private:
    // Not owned. The form is the style's parent, set where the menu is built, so the two go
    // together.
    TFormCNC* form_;
};

// Lays its widgets out left to right in rows as wide as it is, each at least
// as wide as its size hint, and shares a full row's spare width among the
// row's widgets; the last of several rows keeps its widgets' own widths.
// Hidden widgets take no place.
class ButtonFlowLayout : public QLayout {
public:
    // Arrange and minimumSize work without margins, so they are set to zero here; other margins
    // would have no effect on the placing.
    ButtonFlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) {
        setContentsMargins(0, 0, 0, 0);
    }
    // A layout owns its items but QLayout does not delete them itself. The widgets are not deleted
    // here: they belong to the layout's parent widget. takeAt shortens the list each time and
    // returns null at its end, which stops the loop.
    ~ButtonFlowLayout() override {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    // QLayout::addWidget ends here with a new item, which the layout owns from now on. The order
    // of adding is the order on screen.
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
    }
    // Hands the item over to the caller, who must delete it. Qt also uses it, with itemAt, to drop
    // the item of a widget that is destroyed, so an index out of range has to give null and not
    // fail.
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count())
            return nullptr;
        QLayoutItem* item = items_[static_cast<size_t>(index)];
        items_.erase(items_.begin() + index);
        return item;
    }
    // The layout doesn't claim spare space by itself; the row gets its width from the stretch
    // factor given when it is put in the tool bar.
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same code that places the widgets, so the height asked for matches the rows
    // that setGeometry makes at that width.
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        Arrange(rect, true);
    }
    // Asks for no more than the widest widget. The true width comes from the parent, and the
    // height follows from heightForWidth, so a narrow window can squeeze the bar into more rows.
    QSize sizeHint() const override { return minimumSize(); }
    // The widest widget alone in a row.
    QSize minimumSize() const override {
        QSize size;
        for (const QLayoutItem* item : items_)
            if (!item->isEmpty())
                size = size.expandedTo(item->sizeHint());
        return size;
    }

private:
    // Places the rows (when place is set) and returns their height.
    int Arrange(const QRect& rect, bool place) const {
        // Hidden widgets are dropped before the rows are formed, so they leave neither a hole nor
        // a double gap.
        std::vector<QLayoutItem*> shown;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty())
                shown.push_back(item);
        int y = rect.y();
        size_t first = 0;
        while (first < shown.size()) {
            // As many as fit, and at least one.
            size_t end = first + 1;
            // The first widget is taken without a test, which keeps the outer loop moving even
            // when it is wider than the rect. Example with gap 1 and width 100: hints 40, 30, 28,
            // 50 give 40, then 71, then exactly 100, so three share the row and the 50 opens the
            // next.
            int used = shown[first]->sizeHint().width();
            while (end < shown.size() &&
                   used + gap_ + shown[end]->sizeHint().width() <= rect.width()) {
                used += gap_ + shown[end]->sizeHint().width();
                ++end;
            }
            // The tallest widget sets the height, and all widgets of the row are given that height
            // so that their edges line up.
            int height = 0;
            for (size_t i = first; i < end; ++i)
                height = std::max(height, shown[i]->sizeHint().height());
            if (place) {
                const int n = static_cast<int>(end - first);
                // A single row is not "the last of several" and is stretched to the full width;
                // only a last row with others above it keeps its natural widths, so a lone
                // leftover button isn't drawn out across the bar.
                const bool lastOfSeveral = end == shown.size() && first > 0;
                // used already counts the gaps. The lower bound of 0 matters when a single widget
                // is wider than the rect: it keeps its hint and is not shrunk.
                const int spare = lastOfSeveral ? 0 : std::max(0, rect.width() - used);
                int x = rect.x();
                for (size_t i = first; i < end; ++i) {
                    const int k = static_cast<int>(i - first);
                    // The spare width in whole pixels, the rest to the first ones.
                    const int extra = spare / n + (k < spare % n ? 1 : 0);
                    const int w = shown[i]->sizeHint().width() + extra;
                    shown[i]->setGeometry(QRect(x, y, w, height));
                    x += w + gap_;
                }
            }
            y += height + gap_;
            first = end;
        }
        // Each row adds a gap below itself, and the last one is taken off again: two rows of 20
        // with gap 1 move y by 42 and give 41. Without shown widgets y has not moved and the
        // height is 0.
        return y > rect.y() ? y - rect.y() - gap_ : 0;
    }

    // Owned by the layout, in the order they were added.
    std::vector<QLayoutItem*> items_;
    int gap_;
};

// ---- building ---------------------------------------------------------------------------

struct MENU_ITEM {
    // The row that makes a submenu must stand before the rows that go in it: AddMenuItems works
    // from top to bottom and skips a row whose menu it can't find.
    const char* Menu;  // object name of the top-level menu or submenu it goes in
    // Must be unique in the whole window, as it serves to find an existing item and, for most
    // items, to name its command.
    const char* Name;  // object name of the item; null: a separator
    // UTF-8. Null with a Name gives a separator that can be found by that name, such as Undo1_N29.
    // A literal ampersand is written "&&", since Qt takes a single one as the mark of the access
    // key.
    const char* Text;
};

// Top-level menus (object name, title) that the items below go in.
struct TOP_MENU {
    const char* Name;
    const char* Title;
};
// The title has two uses: it labels a newly made menu, and it recognises an existing one that has
// no name. Language1 is not in this list; its rows go into the submenu of an action that
// BuildButtonStateControls looks after.
constexpr TOP_MENU kTopMenus[] = {
    {"File1", "File"}, {"Edit1", "CAM"},       {"View1", "View"},
    {"CNC2", "CNC"},   {"Setup3", "Settings"}, {"Help1", "Help"},
};

// The main menu's items that the rules name, with their submenus (an item
// whose name is also a Menu of later rows is a submenu).
constexpr MENU_ITEM kMainMenuItems[] = {
    {"File1", "NewProject1", "New Project"},
    {"File1", "OpenProject1", "Open Project..."},
    {"File1", "ImportProject1", "Import Project..."},
    {"File1", "SaveAsProject1", "Save Project As..."},
    {"File1", nullptr, nullptr},
    {"File1", "ImportGerberDrill1", "Import Gerber/Drill..."},
    {"File1", "ImportGerberDrillExporer1", "Import Gerber/Drill (Explorer)..."},
    {"File1", "ImportOBD1", "Import ODB++..."},
    {"File1", "ImportDXF1", "Import DXF..."},
    {"File1", "ImportHPGL1", "Import HPGL..."},
    {"File1", "ImportBitmap1", "Import Bitmap..."},
    {"File1", "ImportGcode1", "Import G-code..."},
    {"File1", "ImportCAM3501", "Import CAM350..."},
    {"File1", "MeridPrinterDriver1", "Printer Driver"},
    {"MeridPrinterDriver1", "GerberPositive1", "Gerber Positive"},
    {"MeridPrinterDriver1", "GerberNegative1", "Gerber Negative"},
    {"MeridPrinterDriver1", "Engraving1", "Engraving"},
    {"File1", nullptr, nullptr},
    {"File1", "GerberExport1", "Export..."},
    {"File1", "Print1", "Print..."},
    {"File1", nullptr, nullptr},
    {"File1", "ExitMerid1", "Exit"},
    {"Edit1", "Undo1_N29", nullptr},
    {"Edit1", "Undo1", "Undo"},
    {"Edit1", "Redo1", "Redo"},
    {"Edit1", nullptr, nullptr},
    {"Edit1", "Selectobjects3", "Select/Clone/Move objects"},
    {"Edit1", "SelectAll3", "Select All"},
    {"Edit1", "Clearselection2", "Clear selection"},
    {"Edit1", "DeleteSelectedObjects2", "Delete Selected Objects"},
    {"Edit1", "CloneSelectedobjects2", "Clone selected objects"},
    {"Edit1", "RotateSelectedObjects2", "Rotate && Move Selected Objects ..."},
    {"Edit1", "Groupselectedobjects2", "Group selected objects"},
    {"Edit1", "Ungroupselectedobjects2", "Ungroup selected objects"},
    {"Edit1", "BringObjecttoBottom2", "Send Object to Bottom"},
    {"Edit1", "SendObjecttoTopLayer2", "Send Object to Top Layer"},
    {"Edit1", "SendObjecttoBottomLayer2", "Send Object to Bottom Layer"},
    {"Edit1", "Panelization2", "Panelization..."},
    {"Edit1", "CenterObjects1", "Center Objects"},
    {"Edit1", nullptr, nullptr},
    {"Edit1", "Addruboutregion2", "Add rubout region"},
    {"Edit1", "Deleteruboutregion2", "Delete rubout region"},
    {"Edit1", "Deleteallruboutregions2", "Delete all rubout regions"},
    {"Edit1", "Mechanical2", "Mechanical layer"},
    {"Mechanical2", "Clearsellection2", "Clear selection"},
    {"Mechanical2", "Invertselection2", "Invert selection"},
    {"Mechanical2", "Selectallcontours2", "Select all contours"},
    {"Mechanical2", "SetTool2", "Set Tool"},
    {"SetTool2", "ToolT0_2", "Insulate tool (T0)"},
    {"SetTool2", "ToolT1_2", "Cut tool (T1)"},
    {"Mechanical2", "Hideselectedcontours2", "Hide selected contours"},
    {"Mechanical2", "Showselectedcontours2", "Show selected contours"},
    {"Edit1", "SelectedHoles2", "Selected Holes"},
    {"SelectedHoles2", "ChangeSelectedHolesProperties2", "Change Selected Holes' Diameter ..."},
    {"SelectedHoles2", "DeleteSelectedHoles2", "Delete Selected Holes"},
    {"Edit1", "ClearContoursandHolesAll2", "Clear contours and holes"},
    {"Edit1", nullptr, nullptr},
    {"Edit1", "ObjectsRotationWithAngularStep15deg",
     "Object(s) rotation with an angular step of 15 ° (Gesture)"},
    {"Edit1", "ContourCuttingDirection1", "Contour Cutting Direction"},
    {"ContourCuttingDirection1", "ToolCuttingDirectionConventional1", "Conventional (CCW)*"},
    {"ContourCuttingDirection1", "ToolCuttingDirectionClimp1", "Climb (CW)"},
    {"View1", "ShowOrigin1", "Show Origin"},
    {"View1", "MouseMeasure1", "Measure"},
    {"View1", "MouseInfoMode1", "Mouse info"},
    {"CNC2", "RunG01", "Run"},
    {"CNC2", "Stop1", "Stop"},
    {"CNC2", "EmStop1", "Emergency Stop"},
    {"CNC2", "ToolChange1", "Tool Change"},
    {"CNC2", nullptr, nullptr},
    {"CNC2", "ChasemouseSpindlemode1", "Chase mouse (Spindle mode)"},
    {"CNC2", "ScrollinView1", "Scroll in view"},
    {"CNC2", "ClearMachiningWindowCNC2", "Clear Machining Window"},
    // No history of cut-outs is kept: the menu stays hidden and its two
    // items do nothing.
    {"CNC2", "CutoutsHistory1", "Cutouts History"},
    {"CutoutsHistory1", "CutoutsHistorySetup1", "Setup"},
    {"CutoutsHistory1", "ClearHistoryofCutouts1", "Clear"},
    {"Setup3", "Setup1", "Settings..."},
    {"Setup3", "SelectMachineModel1", "Select machine model..."},
    {"Setup3", "ToolTable1", "Tools"},
    {"ToolTable1", "InsulateTool1", "Insulate Tools"},
    {"ToolTable1", "CutTool1", "Cut Tool"},
    {"ToolTable1", "StencilTool1", "Stencil Tool"},
    {"ToolTable1", "DrillToolTable1", "Drill Tool Table"},
    {"ToolTable1", "RuboutToolTable1", "Rubout Tool Table"},
    {"ToolTable1", "MainToolTable1", "Tool Table"},
    {"Setup3", "ManualDepthControlMode1", "Manual Depth Control Mode"},
    {"Setup3", "Temperature1", "Temperature"},
    {"Temperature1", "CelsiusC1", "Celsius [°C]"},
    {"Temperature1", "FahrenheitF1", "Fahrenheit [°F]"},
    {"Language1", "English1", "English"},
    {"Language1", "Bulgarian1", "Bulgarian"},
    {"Language1", "Italian1", "Italian"},
    {"Language1", "Japanese1", "Japanese"},
    {"Language1", "Turkish1", "Turkish"},
    {"Help1", "AboutMerid1", "About..."},
    {"Help1", "DistributorSettings1", "Distributor Settings ..."},
};

// The twins of main menu items have names of their own, such as Undo2 beside Undo1. AddMenuItems
// skips a name that already exists anywhere in the window, so a shared name would be missing from
// this menu.
constexpr MENU_ITEM kObjectMenuItems[] = {
    {"TntPopupMenuObjects", "Undo2_N29", nullptr},
    {"TntPopupMenuObjects", "Undo2", "Undo"},
    {"TntPopupMenuObjects", "Redo2", "Redo"},
    {"TntPopupMenuObjects", nullptr, nullptr},
    {"TntPopupMenuObjects", "Selectobjects1", "Select/Clone/Move objects"},
    {"TntPopupMenuObjects", "SelectAll2", "Select All"},
    {"TntPopupMenuObjects", "Clearselection1", "Clear selection"},
    {"TntPopupMenuObjects", "DeleteSelectedObjects1", "Delete Selected Objects"},
    {"TntPopupMenuObjects", "CloneSelectedobjects1", "Clone selected objects"},
    {"TntPopupMenuObjects", "MoveTo1", "Move To ..."},
    {"TntPopupMenuObjects", "RotateSelectedObjects1",
     "Rotate && Move Selected Objects ..."},
    {"TntPopupMenuObjects", "Groupselectedobjects1", "Group selected objects"},
    {"TntPopupMenuObjects", "Ungroupselectedobjects1", "Ungroup selected objects"},
    {"TntPopupMenuObjects", "BringObjecttoBottom1", "Send Object to Bottom"},
    {"TntPopupMenuObjects", "SendObjecttoTopLayer1", "Send Object to Top Layer"},
    {"TntPopupMenuObjects", "SendObjecttoBottomLayer1", "Send Object to Bottom Layer"},
    {"TntPopupMenuObjects", "Panelization1", "Panelization..."},
    {"TntPopupMenuObjects", nullptr, nullptr},
    {"TntPopupMenuObjects", "ZoomPlus", "Zoom +"},
    {"TntPopupMenuObjects", "ZoomMinus", "Zoom -"},
    {"TntPopupMenuObjects", nullptr, nullptr},
    {"TntPopupMenuObjects", "Addruboutregion1", "Add rubout region"},
    {"TntPopupMenuObjects", "Deleteruboutregion1", "Delete rubout region"},
    {"TntPopupMenuObjects", "Deleteallruboutregions1", "Delete all rubout regions"},
    {"TntPopupMenuObjects", "Mechanical1", "Mechanical layer"},
    {"Mechanical1", "Clearsellection1", "Clear selection"},
    {"Mechanical1", "Invertselection1", "Invert selection"},
    {"Mechanical1", "Selectallcontours1", "Select all contours"},
    {"Mechanical1", "SetTool1", "Set Tool"},
    {"SetTool1", "ToolT0", "Insulate tool (T0)"},
    {"SetTool1", "ToolT1", "Cut tool (T1)"},
    {"Mechanical1", "Hideselectedcontours1", "Hide selected contours"},
    {"Mechanical1", "Showselectedcontours1", "Show selected contours"},
    {"TntPopupMenuObjects", "SelectedHoles1", "Selected Holes"},
    {"SelectedHoles1", "ChangeSelectedHolesProperties1", "Change Selected Holes' Diameter ..."},
    {"SelectedHoles1", "DeleteSelectedHoles1", "Delete Selected Holes"},
    {"SelectedHoles1", "ClearSelectedHoles1", "Clear"},
    {"TntPopupMenuObjects", "InsertSpecialObject", "Insert"},
    {"InsertSpecialObject", "Hole0050mil1", "Hole"},
    {"InsertSpecialObject", "RoundThroughHolePad1", "Through-Hole Pad"},
    {"InsertSpecialObject", "VectorText1", "Vector text..."},
    {"InsertSpecialObject", "DataMatrix1", "DataMatrix..."},
    {"InsertSpecialObject", "QRcode1", "QR code..."},
    {"InsertSpecialObject", "Customhole1", "Custom hole ..."},
    {"InsertSpecialObject", "CustomRoundThroughHolePad1", "Custom Round Through-Hole Pad ..."},
    {"InsertSpecialObject", "Target1", "Target ..."},
    {"TntPopupMenuObjects", "BreakoutTab1", "Breakout Tab"},
    {"BreakoutTab1", "BreakoutTabInsert1", "Insert"},
    {"BreakoutTab1", "BreakoutTabDelete1", "Delete"},
    {"BreakoutTab1", "BreakoutTabClearAll1", "Delete All"},
    {"BreakoutTab1", "BreakoutTabSetup1", "Setup ..."},
    {"TntPopupMenuObjects", "SetEntryPoint1", "Set Entry Point"},
    {"TntPopupMenuObjects", "Tacks1", "Thumb tacks"},
    {"TntPopupMenuObjects", "MaterialArea1", "Material area"},
    {"TntPopupMenuObjects", "EditTacks2", "Edit Registration pins && Thumbtacks"},
    {"TntPopupMenuObjects", "Addtackmouseposition1", "Add Thumbtack (mouse position)"},
};

// A flat menu: no row here names another as its menu. The rows with a name but no text are
// separators that can be looked up.
constexpr MENU_ITEM kMachineMenuItems[] = {
    {"TntPopupMenuCNC2", "AddTumbtackspindleposition1", "Add thumb tack at spindle position"},
    {"TntPopupMenuCNC2", "MoveToCameraPosition1", "Move to camera position"},
    {"TntPopupMenuCNC2", "RotateToCameraPositionFudicalPoint21", "Rotate to fiducial point 2"},
    {"TntPopupMenuCNC2", "Showpossiblefiducialpoint2positions1",
     "Show possible fiducial point 2 positions"},
    {"TntPopupMenuCNC2", "FiducialRegistrationMode1", "Fiducial registration mode"},
    {"TntPopupMenuCNC2", "MenuItemVideoMode", "Video mode"},
    {"TntPopupMenuCNC2", nullptr, nullptr},
    {"TntPopupMenuCNC2", "SelectMachiningWindowCNC", "Select Machining Window"},
    {"TntPopupMenuCNC2", "ClearMachiningWindowCNC", "Clear Machining Window"},
    {"TntPopupMenuCNC2", "Resetcoordinatesystem1", "Reset coordinate system"},
    {"TntPopupMenuCNC2", "N27_ToolTest", nullptr},
    {"TntPopupMenuCNC2", "ToolTestAtCameraPosition1", "Tool test at camera position"},
    {"TntPopupMenuCNC2", "Undo3_N29", nullptr},
    {"TntPopupMenuCNC2", "Undo3", "Undo"},
    {"TntPopupMenuCNC2", "Redo3", "Redo"},
    {"TntPopupMenuCNC2", nullptr, nullptr},
    {"TntPopupMenuCNC2", "ClearContoursandHolesAll1", "Clear contours and holes"},
    {"TntPopupMenuCNC2", "ContoursandHolesSelection1", "Contours and holes selection"},
    {"TntPopupMenuCNC2", "UseMechanicalLayers1", "Use mechanical layers"},
    {"TntPopupMenuCNC2", "UseMechanicalLayerCutouts1", "Use mechanical layer cutouts"},
    {"TntPopupMenuCNC2", "Edittacks1", "Edit Registration pins && Thumbtacks"},
    {"TntPopupMenuCNC2", "AddTumbtackmouseposition1", "Add Thumbtack (mouse position)"},
};

// Tool-bar buttons the rules name, made when missing (latching: shows Down).
struct TOOL_BUTTON {
    // The rows are made in this order, which is also the order of the buttons from left to right,
    // apart from the options button.
    const char* Name;
    const char* Text;
    // Makes the button checkable. A click then flips its state before clicked is emitted, so the
    // command can already read the new state.
    bool Latching;
    const char* Hint = nullptr; // null: the caption
};
constexpr TOOL_BUTTON kToolButtons[] = {
    {"TntSpeedButtonSetup", "Setup", false},
    {"TntSpeedButtonImportCAM350", "CAM350", false},
    {"TntSpeedButtonImportDXF", "DXF", false},
    {"TntSpeedButtonArrow", "Select", true, "Select/Move/Clone/Delete objects"},
    {"TntSpeedButtonMechanical", "Mechanical", true},
    {"TntSpeedButtonRuboutSelect", "Rubout region", true},
    {"TntSpeedButtonProcessRubout", "Rubout", true},
    {"TntSpeedButtonText", "Text", false, "Insert Text"},
    {"TntSpeedButton98", "45°", false, "Rotate the selected objects by 45°"},
    {"TntSpeedButtonTacks", "Tacks", true},
    {"TntSpeedButtonProblemDetector", "DRC", true,
     "Enable/Disable  Automatic detection of Design Rules Violation "},
    {"TntSpeedButtonFullRubout", "Full rubout", true},
    {"TntSpeedButtonForcedInsulation", "Forced", true, "Enable/Disable Forced Insulation"},
    {"TntSpeedButtonDrawRawGerberView", "Spindle path", true},
    {"TntSpeedButtonDrillToolTable", "Drills", false},
    {"TntSpeedButtonPNP", "PnP", true},
    {"TntSpeedButtonOptions", "Options", false},
};

// The items' keys, shown by the menus in a column of their own. The pop-up
// menus' twins show the same keys but take them only while they are open, so
// a key never names two items at once. The desk keeps these keys while it
// has the focus and runs the same commands (FormCNCMouse.cpp).
struct MENU_SHORTCUT {
    const char* Name;
    QKeyCombination Key;
    // True gives the item Qt::WindowShortcut, false Qt::WidgetShortcut. If two items held the same
    // key for the whole window, Qt would treat the key as ambiguous and trigger neither.
    bool WholeWindow;
};
const MENU_SHORTCUT kMenuShortcuts[] = {
    {"Undo1", Qt::CTRL | Qt::Key_Z, true},
    {"Redo1", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, true},
    {"Undo2", Qt::CTRL | Qt::Key_Z, false},
    {"Redo2", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, false},
    {"Undo3", Qt::CTRL | Qt::Key_Z, false},
    {"Redo3", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, false},
    {"MouseInfoMode1", Qt::CTRL | Qt::Key_F1, true},
    {"MouseMeasure1", Qt::CTRL | Qt::Key_F2, true},
};

// Items whose command the window wires itself.
bool WiredHere(const char* name) {
    // BuildButtonStateControls connects these two to the zoom buttons' handlers. A name added here
    // needs such a connection there as well, since AddMenuItems leaves it out of the command
    // table.
    for (const char* own : {"ZoomPlus", "ZoomMinus"})
        if (std::strcmp(own, name) == 0)
            return true;
    return false;
}

// Searches all descendants of root. The pop-up and top-level menus carry the name themselves,
// while submenus made from the tables carry it on their action, hence the second search. An action
// without a submenu gives null.
QMenu* FindMenu(QObject* root, const char* name) {
    if (auto* menu = root->findChild<QMenu*>(QString::fromLatin1(name)))
        return menu;
    // A submenu is found through its named action.
    if (auto* action = root->findChild<QAction*>(QString::fromLatin1(name)))
        return action->menu();
    return nullptr;
}

QMenu* TopMenu(TFormCNC* f, const TOP_MENU& top) {
    // Tried in this order: a menu with the object name, an unnamed one with the same title, and at
    // last a new one at the end of the menu bar.
    if (QMenu* menu = f->menuBar()->findChild<QMenu*>(QString::fromLatin1(top.Name)))
        return menu;
    // A menu made without a name is taken by its title.
    for (QAction* a : f->menuBar()->actions())
        if (a->menu() && a->menu()->objectName().isEmpty() &&
            a->text().remove('&') == QLatin1String(top.Title)) {
            // Naming the menu lets FindMenu reach it for the rows that follow. The title is
            // compared without its access key mark, so "&File" matches "File"; a menu that already
            // has another name is left alone.
            a->menu()->setObjectName(top.Name);
            return a->menu();
        }
    QMenu* menu = f->menuBar()->addMenu(QString::fromLatin1(top.Title));
    menu->setObjectName(top.Name);
    return menu;
}

// Adds the rows whose item does not exist yet. An item that later rows use
// as their menu becomes a submenu.
template <size_t N> void AddMenuItems(TFormCNC* f, const MENU_ITEM (&rows)[N]) {
    // Looks through the whole table, not just the rows done so far, because the submenu's own row
    // comes before the rows that use it.
    auto isSubmenu = [&](const char* name) {
        for (const MENU_ITEM& r : rows)
            if (name && std::strcmp(r.Menu, name) == 0)
                return true;
        return false;
    };
    for (const MENU_ITEM& r : rows) {
        // Looked up anew for each row, so a submenu made by an earlier row of the same pass is
        // found: MeridPrinterDriver1 is made in File1, and the next row puts GerberPositive1 into
        // it.
        QMenu* menu = FindMenu(f, r.Menu);
        if (!menu)
            continue;
        // Separators are added without asking whether they exist, unlike items, so going over the
        // same table twice would double them.
        if (!r.Name || !r.Text) {
            QAction* sep = menu->addSeparator();
            if (r.Name)
                sep->setObjectName(r.Name);
            continue;
        }
        // The search covers the whole window, so an item that stands in another menu also counts
        // as existing and is not repeated here.
        QAction* existing = f->findChild<QAction*>(QString::fromLatin1(r.Name));
        if (isSubmenu(r.Name)) {
            if (existing) {
                // An action made elsewhere gets its submenu here.
                if (!existing->menu()) {
                    // QAction::setMenu does not take ownership, so the window is made the parent.
                    // The menu needs no name, as FindMenu gets to it through the action.
                    auto* sub = new QMenu(f);
                    existing->setMenu(sub);
                }
                continue;
            }
            QMenu* sub = menu->addMenu(QString::fromUtf8(r.Text));
            // The name goes on the action and not on the QMenu, so the submenu's entry can be
            // looked up as a QAction like any other item.
            sub->menuAction()->setObjectName(r.Name);
            continue;
        }
        if (existing)
            continue; // made and wired elsewhere
        QAction* a = menu->addAction(QString::fromUtf8(r.Text));
        // Has to come before RouteToCommandTable, which reads the name to connect the command.
        a->setObjectName(r.Name);
        if (!WiredHere(r.Name))
            RouteToCommandTable(f, a);
    }
}

} // namespace

void TFormCNC::DrawmenuOptionsItem(QPainter& canvas, const QRect& rect, int statePicture,
                                   int optionPicture, const QString& text, bool enabled) {
    // With rect.left() at 0 the state picture stands at x = 2, the option picture at 20 and the
    // text at 54; the 16 pixel state picture is centred on the 32 pixel one, 8 pixels down. The
    // text takes the canvas's current pen, which the caller sets beforehand.
    const QPixmap state = Greyed(StatePicture(statePicture), enabled);
    const QPixmap option = Greyed(OptionPicture(optionPicture), enabled);
    const int stateX = rect.left() + 2;
    canvas.drawPixmap(stateX, rect.top() + (option.height() - state.height()) / 2, state);
    const int optionX = stateX + state.width() + 2;
    canvas.drawPixmap(optionX, rect.top(), option);
    const int textX = optionX + option.width() + 2;
    canvas.setBackgroundMode(Qt::TransparentMode);
    canvas.drawText(QRect(textX, rect.top(), rect.right() - textX, option.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, text);
}

// Whatever already bears one of the names is kept, so code that makes its own buttons or items has
// to run before this. Inside, the menus come first and their keys after them, because a key is
// given only to an item that can be found by then.
void TFormCNC::BuildButtonStateControls() {
    // Tool-bar buttons nobody made yet go on the tool bar over the drawing
    // panel, in rows as wide as it: as many whole captions to a row as fit.
    // The options button stands at the bar's right end, before the view lists.
    auto* bar = qobject_cast<QBoxLayout*>(PanelToolBar1->layout());
    // Made with the first missing button, so no empty panel appears when all buttons exist
    // already.
    QWidget* row = nullptr;
    ButtonFlowLayout* flow = nullptr;
    for (const TOOL_BUTTON& b : kToolButtons) {
        // Any widget with the name counts as the button, whatever its class.
        if (findChild<QWidget*>(QString::fromLatin1(b.Name)))
            continue;
        const bool options = std::strcmp(b.Name, "TntSpeedButtonOptions") == 0;
        if (!row) {
            row = new QWidget(PanelToolBar1);
            row->setObjectName("PanelCAMButtons");
            flow = new ButtonFlowLayout(row, 1);
            if (bar)
                bar->insertWidget(0, row, 1);
        }
        auto* button = new QToolButton(options ? PanelToolBar1 : row);
        button->setObjectName(b.Name);
        button->setText(QString::fromUtf8(b.Text));
        button->setToolTip(b.Hint ? QString::fromUtf8(b.Hint) : button->text());
        button->setCheckable(b.Latching);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Inserted right after the button row and held at the top, so it stays level with the
        // first row when the buttons wrap. When the panel has no box layout the button goes into
        // the row like the others, and addWidget moves it to that parent.
        if (options && bar)
            bar->insertWidget(bar->indexOf(row) + 1, button, 0, Qt::AlignTop);
        else
            flow->addWidget(button);
        // The options button opens a menu instead of running a command; its click is connected
        // below.
        if (!options)
            RouteToCommandTable(this, button);
    }
    // Looked up and not taken from the loop, so that a button made elsewhere is found too. It is
    // null if the widget with that name is not a QToolButton.
    TntSpeedButtonOptions = findChild<QToolButton*>(QStringLiteral("TntSpeedButtonOptions"));
    if (TntSpeedButtonOptions)
        connect(TntSpeedButtonOptions, &QToolButton::clicked, this,
                &TFormCNC::TntSpeedButtonOptionsClick);

    // The main menu.
    for (const TOP_MENU& top : kTopMenus)
        TopMenu(this, top);
    // Must come before AddMenuItems: the Language1 rows reach their menu through this action's
    // submenu, and without one they would be skipped.
    if (Language1 && !Language1->menu())
        Language1->setMenu(new QMenu(this));
    AddMenuItems(this, kMainMenuItems);

    // The object menu.
    TntPopupMenuObjects = new QMenu(this);
    // The name and the window as parent are both needed before AddMenuItems, since the rows find
    // the menu by searching the window for it.
    TntPopupMenuObjects->setObjectName("TntPopupMenuObjects");
    AddMenuItems(this, kObjectMenuItems);
    // The unit items of the view menu appear here as well.
    QMenu* units = TntPopupMenuObjects->addMenu(QStringLiteral("Units"));
    units->menuAction()->setObjectName("Units1");
    for (QAction* a : {mil1, mm1})
        if (a) {
            // The same two actions are shown in both menus, not copies, so their check marks and
            // enabled states agree without further work.
            a->setCheckable(true);
            units->addAction(a);
        }
    connect(TntPopupMenuObjects, &QMenu::aboutToShow, this,
            [this] { UpdateTntPopupMenuObjects(TntPopupMenuObjects); });
    // These connections stand in for the command table, which WiredHere keeps the two zoom items
    // out of.
    if (QAction* a = findChild<QAction*>(QStringLiteral("ZoomPlus")))
        connect(a, &QAction::triggered, this, &TFormCNC::TntSpeedButtonZoomPlusClick);
    if (QAction* a = findChild<QAction*>(QStringLiteral("ZoomMinus")))
        connect(a, &QAction::triggered, this, &TFormCNC::TntSpeedButtonZoomMinusClick);

    // The machine menu.
    TntPopupMenuCNC2 = new QMenu(this);
    TntPopupMenuCNC2->setObjectName("TntPopupMenuCNC2");
    AddMenuItems(this, kMachineMenuItems);
    connect(TntPopupMenuCNC2, &QMenu::aboutToShow, this, &TFormCNC::TntPopupMenuCNC2Popup);

    // Runs after the three tables are built, so the items made there can be found; a name without
    // an item is passed over.
    for (const MENU_SHORTCUT& k : kMenuShortcuts)
        if (QAction* a = findChild<QAction*>(QString::fromLatin1(k.Name))) {
            a->setShortcut(QKeySequence(k.Key));
            a->setShortcutContext(k.WholeWindow ? Qt::WindowShortcut : Qt::WidgetShortcut);
        }

    // The options menu, drawn by the window.
    TntPopupMenuOptions = new QMenu(this);
    TntPopupMenuOptions->setObjectName("TntPopupMenuOptions");
    // Made after the menu, so the window frees it after the menu.
    auto* style = new OptionsMenuStyle(this);
    // QWidget::setStyle does not take ownership, so without a parent nobody would free the style.
    style->setParent(this);
    TntPopupMenuOptions->setStyle(style);
    for (const meridal::OPTIONS_ITEM& item : meridal::kOptionsItemsTable) {
        const QString name = QString::fromLatin1(item.Name);
        // An action made elsewhere keeps its connections and is only given a picture, a text and a
        // place in this menu.
        QAction* a = findChild<QAction*>(name);
        if (!a) {
            a = new QAction(TntPopupMenuOptions);
            a->setObjectName(name);
            // Four ways to run an item: the first two names have handlers of the form, pictures 2
            // to 4 press a tool-bar button, and the rest go to the command table.
            if (name == QLatin1String("ShowSpindlePath1"))
                connect(a, &QAction::triggered, this, &TFormCNC::ShowSpindlePath1Click);
            else if (name == QLatin1String("Showthumbtags1"))
                connect(a, &QAction::triggered, this, &TFormCNC::Showthumbtags1Click);
            else if (item.OptionPicture >= 2 && item.OptionPicture <= 4) {
                // These do what their tool-bar buttons do.
                static const char* const buttons[] = {"TntSpeedButtonProblemDetector",
                                                      "TntSpeedButtonForcedInsulation",
                                                      "TntSpeedButtonFullRubout"};
                // The picture's index picks the button: 2 the problem detector, 3 the forced
                // insulation, 4 the full rubout. Renumbering the pictures in the table would
                // therefore also change what the items do.
                const QString button = QString::fromLatin1(buttons[item.OptionPicture - 2]);
                // The button is looked up by name at each click, so the connection holds no
                // pointer to it and does nothing if it is missing or disabled.
                connect(a, &QAction::triggered, this, [this, button] {
                    if (auto* b = findChild<QToolButton*>(button); b && b->isEnabled())
                        b->click();
                });
            } else {
                RouteToCommandTable(this, a);
            }
        }
        // Set for existing actions too; without it OptionsMenuStyle would let the base style draw
        // the item.
        a->setProperty(kOptionPictureProperty, item.OptionPicture);
        TntPopupMenuOptions->addAction(a);
    }
    // Comes after the loop because it finds the actions by name, and those made above have had no
    // text until now.
    TranslateOptionsItems();
    connect(TntPopupMenuOptions, &QMenu::aboutToShow, this, &TFormCNC::TntPopupMenuOptionsPopup);

    // Every top-level menu is prepared as it opens.
    for (QAction* a : menuBar()->actions())
        if (QMenu* menu = a->menu())
            connect(menu, &QMenu::aboutToShow, this, &TFormCNC::On_WM_INITMENU,
                    Qt::UniqueConnection);
}

// The options items' texts are the program's own, looked up in the language
// of the moment: the items are made before the language chosen last time is
// set, and a language switch sets them again.
void TFormCNC::TranslateOptionsItems() {
    // Only the texts change; the items' size is fixed by the style, so a switch of language does
    // not alter the menu's measure.
    for (const meridal::OPTIONS_ITEM& item : meridal::kOptionsItemsTable)
        if (QAction* a = findChild<QAction*>(QString::fromLatin1(item.Name)))
            a->setText(GetTranslateString(item.TextKey, item.DefaultText));
}

void TFormCNC::TntSpeedButtonOptionsClick() {
    // Both are null until BuildButtonStateControls has run, and the button can stay null after it.
    if (!TntSpeedButtonOptions || !TntPopupMenuOptions)
        return;
    // The button's lower left corner, so the menu drops down from it. popup() returns at once and
    // does not wait for a choice, unlike exec().
    const QPoint corner(0, TntSpeedButtonOptions->height());
    TntPopupMenuOptions->popup(TntSpeedButtonOptions->mapToGlobal(corner));
}

void TFormCNC::Showthumbtags1Click() {
    // Presses the tool-bar button, so its latch flips and whatever is connected to its click runs,
    // just as with the mouse. A disabled button ignores click().
    if (auto* b = findChild<QToolButton*>(QStringLiteral("TntSpeedButtonTacks")))
        b->click();
}

void TFormCNC::ShowSpindlePath1Click() {
    auto* b = findChild<QToolButton*>(QStringLiteral("TntSpeedButtonDrawRawGerberView"));
    if (!b || !b->isEnabled())
        return;
    // setChecked has no effect on a button that is not checkable, and one made elsewhere may not
    // be, so this comes first.
    b->setCheckable(true);
    // Unlike click(), this does not emit clicked, so the command connected to the button does not
    // run and the drawing state has to be set by hand below.
    b->setChecked(!b->isChecked());
    // Read back after the flip, so the flag and the button's look agree.
    meridal::DeskPaintState().DrawRawGerberDown = b->isChecked();
    // Without the paint form there is nothing to redraw, but the flag is already set for later
    // painting.
    if (fmPaint)
        fmPaint->Invalidate();
}
