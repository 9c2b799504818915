// Every text the window shows, in one place.
#pragma once

namespace window_text {

inline constexpr const char* ApplicationTitle = "Fitrel BMP";
inline constexpr const char* FormCaption = "Fitrel PNG - The Worst!!";
inline constexpr const char* LabelCaption = "Bitmaps a unir:";
inline constexpr const char* DeleteSourcesCaption = "Excluir arquivos de origem após união";
inline constexpr const char* JoinCaption = "&Vai Fundo!";
inline constexpr const char* CloseCaption = "&Sai Fora!";

inline constexpr const char* SaveTitle = "Salvar Bitmap";
inline constexpr const char* SaveFilter = "PNG 24Bit (*.png)";
// %1: the folder.
inline constexpr const char* FolderMissing = "A pasta %1 não existe.";
// %1: a file named on the command line.
inline constexpr const char* FileMissing = "O arquivo %1 não existe.";

inline constexpr const char* ProgressCaption = "Unir Bitmaps";
inline constexpr const char* ProgressLabel = "Unindo bitmaps...";
inline constexpr const char* SavingLabel = "Gravando a imagem...";

// Shown for an exception that is not one of ours.
inline constexpr const char* UnknownError = "Erro desconhecido";

// On the terminal when no display can be reached.
inline constexpr const char* NoDisplay =
    "pngstrip: no display found (DISPLAY and WAYLAND_DISPLAY are unset), so the window cannot "
    "open.\nThe same join runs on the command line: pngtool join -o strip.png a.png b.png\n";
inline constexpr const char* DisplayFailed =
    "pngstrip: the window could not open on this display.\nThe same join runs on the command "
    "line: pngtool join -o strip.png a.png b.png\n";

}  // namespace window_text
