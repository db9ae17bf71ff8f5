// dlgs.h - control identifiers of the explorer-style file dialog.
#pragma once

constexpr int stc2 = 1089;                  // label of the file-type list
constexpr int stc3 = 1090;                  // label of the file-name field
constexpr int stc4 = 1091;                  // label of the location list
constexpr int lst2 = 1120;                  // the file list (a list view)
constexpr int cmb1 = 1136;                  // file-type list
constexpr int cmb2 = 1137;                  // location list: the folder shown and its ancestors
constexpr int edt1 = 1152;                  // file-name field
constexpr int kFileDialogUpButton = 40961;  // "Up": the parent folder
