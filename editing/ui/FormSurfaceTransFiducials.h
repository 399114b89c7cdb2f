#pragma once
// TFormSurfaceTransFiducials, "Fiducials for 2D Fiducial Transformation":
// lists, draws, loads and saves the point pairs of the surface transformation
// and starts it. A tool window above the main window, partly transparent.
//
// Threads: main thread only.

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

inline constexpr int kMsgSurfaceTransformation = 3342;
inline constexpr int kSurfaceTransformationParam = 885402;

class TFormSurfaceTransFiducials : public QWidget {
public:
    explicit TFormSurfaceTransFiducials(QWidget* owner);

    bool FillFiducials(bool selectLast);
    void UpdateButtonsStatus();
    void ExecuteClick();
    void DeleteClick();
    void ClearAllClick();
    void OpenClick();
    void SaveClick();

    QLabel* LabelPoints = nullptr;
    QTableWidget* Grid = nullptr;
    QWidget* PaintBoxTransformation = nullptr;
    QWidget* PanelTop = nullptr;
    QPushButton* ButtonExecute = nullptr;
    QPushButton* ButtonDelete = nullptr;
    QPushButton* ButtonClearAll = nullptr;
    QPushButton* ButtonOpen = nullptr;
    QPushButton* ButtonSave = nullptr;
    bool freeOnClose = false;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

extern TFormSurfaceTransFiducials* FormSurfaceTransFiducials;
extern char szOpenFilePathFiducialTrans[260];

bool ShowFormSurfaceTransFiducials(QWidget* owner, bool alignRight);
bool UpdateFormSurfaceTransFiducials();
