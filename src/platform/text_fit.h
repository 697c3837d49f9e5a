// Keeps the texts of a window whole in the fonts actually installed, which are wider than the
// ones the layout was drawn for.
#pragma once

class QWidget;

// For each label, field, radio item, group caption and push button under window: one whose text
// fits keeps its place and size; one whose text does not grows to its text within its parent
// (rightwards, then leftwards, then downwards, then upwards, never over a sibling it did not
// already overlap); and where even that is not room enough, its font is made a pixel smaller
// until the text fits.
void FitTexts(QWidget* window);
