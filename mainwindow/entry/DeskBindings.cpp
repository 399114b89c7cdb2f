#include "mainwindow/entry/DeskBindings.h"

#include <algorithm>

#include "geometry/LayerDraw.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"

namespace meridal {

void InstallDeskBindings() {
    auto& h = DeskPlacementHooks();
    h.Count = [] { return cncObjs_Items; };
    // A placement whose content is still loading is not on the desk yet; one
    // whose content is being calculated is left off until it is done (its
    // layers are being replaced on other threads), when the wait draws it.
    h.Get = [](int32_t i, DESK_PLACEMENT* out) {
        if (i < 0 || i >= cncObjs_Items || i > kMaxCNCObjs || !lpCNCObjs[i] ||
            lpCNCObjs[i]->Loading || lpCNCObjs[i]->ContentCalculating())
            return false;
        CNCObj* o = lpCNCObjs[i];
        out->Exists = o->Obj != nullptr;
        out->Type = o->ObjectType;
        out->Layer = o->Layer;
        out->Stencil = o->Obj && o->Obj->Stencil;
        // A selected group marks its members, so the placement's own flag
        // answers for both.
        out->Visible = o->Visible != 0;
        out->Selected = o->Selected != 0;
        out->Angle = o->Angle;
        if (o->Obj) {
            // Copies share one content: it stands where this placement puts it.
            o->SetDIS(nullptr);
            tagRECT r{};
            o->Obj->GetScreenRect(&r, 0, 0);
            out->ScreenRect = QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
        }
        return true;
    };
    h.Draw = [](int32_t i, const QRect* clip) {
        if (i < 0 || i >= cncObjs_Items || !lpCNCObjs[i] || !lpCNCObjs[i]->Obj ||
            lpCNCObjs[i]->Loading || lpCNCObjs[i]->ContentCalculating())
            return;
        tagRECT r{};
        if (clip)
            r = {clip->left(), clip->top(), clip->right(), clip->bottom()};
        // The copies of a panel or a clone share their content, which holds
        // one position: each placement puts it at its own before it draws,
        // or every copy draws over the last one placed.
        lpCNCObjs[i]->SetDIS(nullptr);
        lpCNCObjs[i]->Obj->Draw(clip ? &r : nullptr, false);
    };
    h.SetDISAll = [](const DRAW_INFO_STRUCT& view) {
        for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
            if (lpCNCObjs[i] && lpCNCObjs[i]->Obj && !lpCNCObjs[i]->Loading)
                lpCNCObjs[i]->SetDIS(&view);
    };
    h.Thumbnail = [](int32_t i) -> const QImage* {
        if (i < 0 || i >= cncObjs_Items || i > kMaxCNCObjs || !lpCNCObjs[i])
            return nullptr;
        return lpCNCObjs[i]->GetgSmallBitMap();
    };
    h.SetVisible = [](int32_t i, bool visible) {
        if (i >= 0 && i < cncObjs_Items && i <= kMaxCNCObjs && lpCNCObjs[i])
            lpCNCObjs[i]->Visible = visible ? 1 : 0;
    };
    h.ToolSizeDots = [] { return std::max(DIS.ToolWidth, GetMaxInsulationToolDiameter()); };
    LayerDrawHooks().InvalidateScreenRect = [](const tagRECT& r) {
        if (const auto& invalidate = SurfaceInvalidateHook())
            invalidate(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)));
    };
}

} // namespace meridal
