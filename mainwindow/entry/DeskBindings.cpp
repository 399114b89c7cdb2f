#include "mainwindow/entry/DeskBindings.h"

#include <algorithm>

#include "geometry/LayerDraw.h"
#include "mainwindow/draw/DeskPaint.h"
#include "mainwindow/draw/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"

namespace meridal {

void InstallDeskBindings() {
    auto& h = DeskPlacementHooks();
    h.Count = [] { return cncObjs_Items; };
    h.Get = [](int32_t i, DESK_PLACEMENT* out) {
        if (i < 0 || i >= cncObjs_Items || i > kMaxCNCObjs || !lpCNCObjs[i])
            return false;
        const CNCObj* o = lpCNCObjs[i];
        out->Exists = o->Obj != nullptr;
        out->Type = o->ObjectType;
        out->Layer = o->Layer;
        out->Stencil = o->Obj && o->Obj->Stencil;
        out->Visible = true;
        out->Selected = o->Selected != 0;
        if (o->Obj) {
            tagRECT r{};
            o->Obj->GetScreenRect(&r, 0, 0);
            out->ScreenRect = QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
        }
        return true;
    };
    h.Draw = [](int32_t i, const QRect* clip) {
        if (i < 0 || i >= cncObjs_Items || !lpCNCObjs[i] || !lpCNCObjs[i]->Obj)
            return;
        tagRECT r{};
        if (clip)
            r = {clip->left(), clip->top(), clip->right(), clip->bottom()};
        lpCNCObjs[i]->Obj->Draw(clip ? &r : nullptr, false);
    };
    h.SetDISAll = [](const DRAW_INFO_STRUCT& view) {
        for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
            if (lpCNCObjs[i] && lpCNCObjs[i]->Obj)
                lpCNCObjs[i]->Obj->SetDIS(&view);
    };
    h.ToolSizeDots = [] { return std::max(DIS.ToolWidth, GetMaxInsulationToolDiameter()); };
    LayerDrawHooks().InvalidateScreenRect = [](const tagRECT& r) {
        if (const auto& invalidate = SurfaceInvalidateHook())
            invalidate(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)));
    };
}

} // namespace meridal
