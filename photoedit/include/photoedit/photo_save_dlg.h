// CPhotoSaveDlg: the save dialog of the edit window. It proposes a file name, folder, size
// preset, JPEG quality and format, keeps the choices in the user profile (section "Retaska"),
// asks before overwriting, resizes the rendered picture when a preset asks for it and writes it
// with the source photo's metadata through the picture export.
#pragma once

#include <functional>

#include "core/zel_string.h"
#include "lumora/controls.h"
#include "photoedit/photo_save_host.h"
#include "window/my_lum_dlg.h"
#include "zel/zel_picture.h"

#define SAVE_DLG_WIDTH 412
#define SAVE_DLG_HEIGHT 234
#define SAVE_NAME_CHARS 260

#define USAGE_SAVE_FORMAT 2901
#define USAGE_SAVE_SIZE 2902
#define USAGE_SAVE_QUALITY 2903

// The proposed name: the source's file name cut before its last '.', then "_NR".
CZelStringW ProposeSaveName(const wchar_t* sourcePath);
// Removes the characters a file name cannot hold (" * / : < > ? \ |); true when any was removed.
bool CleanSaveName(CZelStringW* name);
// The box of size preset `index` for a w x h picture; false when the picture keeps its size.
bool SizePresetTarget(int index, int w, int h, SIZE* target);
// w x h fitted into the target keeping its aspect (enlarged when smaller), rounded half up.
SIZE FitSaveSize(SIZE target, int w, int h);
// JPEG quality of a quality index: 100, 90, 80, 70, 60; 100 for any other index.
int SaveQualityOfIndex(int index);

// Writes `picture` to `path` as WriteSavedPicture does (its size, depth 24 and the source's
// items when they can be read); true only when the file was written.
bool WritePictureFile(ZELPICTURE* picture, const wchar_t* sourcePath, const wchar_t* path,
                      const wchar_t* title, int formatIndex, int quality);
// Writes a 24-bit packed DIB to `path` (TIFF for format index 1, else JPEG of `quality`),
// resized into `target` when given, with the metadata of `sourcePath` when it can be read
// and the export's own items (software `title`). True only when the file was written. The
// encoder reads the DIB's rows in place: the only picture-sized memory the save takes is the
// resized copy when `target` asks for one.
bool WriteSavedPicture(const BYTE* dib, const wchar_t* sourcePath, const wchar_t* path, const wchar_t* title,
                       int formatIndex, int quality, const SIZE* target);

class CPhotoSaveDlg : public CMyLumDlg {
public:
    explicit CPhotoSaveDlg(IPhotoSaveHost* host);
    ~CPhotoSaveDlg() override;

    // 1 when a file was written, 2 when cancelled or when it cannot run.
    int DoModal();

    void OnInitWindow() override;
    void RegisterEventHandlers() override;
    void OnDestroyWindow() override;

    int OnNameChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnSizeChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnQualityChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnFormatChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnBrowse(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnSave(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnCancel(PubLumora::Element* sender, PubLumora::EventArgs* args);

    // The save itself (Btn_Save): true when the file was written and the dialog ended.
    bool Save();

    const CZelStringW& GetFileName() const { return m_fileName; }
    const CZelStringW& GetSaveFolder() const { return m_saveFolder; }
    int GetSizeIndex() const { return m_sizeIndex; }
    int GetQualityIndex() const { return m_qualityIndex; }
    int GetFormatIndex() const { return m_formatIndex; }
    // The path a save writes to: save folder + file name + ".jpg" or ".tiff"; empty when the
    // save folder is not absolute (or there is none), which Save refuses with a message.
    CZelStringW GetTargetPath() const;

    // The folder of "Dlg_save.xml": the plug-in's "UI" folder unless set.
    CZelStringW m_uiFolder;
    // The folder picker; a test replaces it (answering the chosen folder, or false).
    std::function<bool(PubLumora::Window* owner, const wchar_t* start, CZelStringW* chosen)> m_browse;

private:
    enum { EL_NAME, EL_PATH, EL_SIZE, EL_QUALITY, EL_FORMAT, EL_COUNT };
    void ReadProfile();
    void FillControls();
    void ShowFolder();
    void UpdateSaveButton();
    void ShowMessage(const char* id, int icon);
    PubLumora::ComboBox* Combo(int which) const;
    int ComboChanged(int which, int* index, const wchar_t* key);
    void SetCursorOf(int which);

    PubLumora::Element* m_elements[EL_COUNT] = {}; // held
    IPhotoSaveHost* m_host;                        // not held
    CGVAutoPtr<IAPPProfile> m_profile;
    CZelStringW m_sourcePath;
    CZelStringW m_saveFolder;
    CZelStringW m_fileName;
    int m_sizeIndex = 0;
    int m_qualityIndex = 0;
    int m_formatIndex = 0;
    bool m_filling = false;
};
