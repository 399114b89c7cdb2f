#pragma once
// The small pictures beside the insulation and rubout settings: each shows,
// in a drawing of our own, what the switches next to it do, one image per
// combination of those switches.
//
// Thread safety: user-interface thread.

#include <initializer_list>

#include <QWidget>

class QComboBox;

namespace meridal {

// One row of a settings list: its language text id and English.
struct ListRow {
    const char* id;
    const char* english;
};
// A list box of the settings beside the pictures; its rows are read back by
// index, so their texts may follow the language.
QComboBox* TranslatedList(QWidget* parent, const char* name, std::initializer_list<ListRow> rows);

class SettingPicture : public QWidget {
public:
    enum class Kind {
        ProblemsAndForced, // 0 no check, 1 violations shown, 2 and forced paths cut
        Spikes,            // 0 spikes kept, 1..3 small, medium, large spikes removed
        RuboutType,        // 0 a band around the copper, 1 all copper cleared
        MechanicalRubout,  // 0 whole board, 1 inside the outline, 2 and regions left
    };
    SettingPicture(QWidget* parent, Kind kind, int width, int height);

    // The image shown; a change repaints.
    void SetImage(int image);
    int Image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    int image_ = 0;
};

} // namespace meridal
