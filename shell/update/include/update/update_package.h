// The update check's files: the per-version update folder under the user's private temporary
// folder, the package name taken from a download address, and the package's SHA-256 record.
// A package is offered or started only while its bytes match the digest the update feed gave
// for it; one that does not is deleted.
#pragma once

#include "core/zel_string.h"
#include "win/types.h"

// Name of the file beside the package that holds its expected digest and its name.
#define UPDATE_DIGEST_RECORD L"package.sha256"
// Package name when the address gives none.
#define UPDATE_DEFAULT_PACKAGE L"UpdatePackage.exe"

// The "LanguageSet" machine value: copies at most *length characters (no terminator added when
// cut) and sets *length to the value's length; both untouched when the key cannot be opened.
void ReadLanguageSet(unsigned* length, wchar_t* out);
// "%d.%d.%d.%d" of a file's version; only the running program carries one here.
CZelStringW GetFileVersionText(const wchar_t* path);
// The running program's version words; 0 when it has none.
int GetProgramFileVersion(DWORD* mostSignificant, DWORD* leastSignificant);

// "<temp>/NocterraNRUpdate<version>" and its "temp" sub-folder; empty without a version.
CZelStringW GetUpdateFolder();
CZelStringW GetUpdateDownloadFolder();
// Creates the folder (0700) when missing; true only for a real folder (not a link) owned by
// the user with no access for others.
bool EnsurePrivateFolder(const wchar_t* path);

// The first plain file of the update folder in name order, not the digest record; empty when
// none.
CZelStringW FindDownloadedPackage();
// The first package that passes VerifyPackage; each one found that fails is deleted first.
// 1 with its path when one is left.
int HasDownloadedPackage(CZelStringW* path);

const wchar_t* FindInvalidFileNameChar(const wchar_t* text);
CZelStringW RemoveInvalidFileNameChars(const wchar_t* text);
// The package's file name from its download address: the last element without the nine
// characters a file name cannot hold, "UpdatePackage.exe" when that is empty, ".exe" added
// when it does not end so.
CZelStringW MakePackageName(const wchar_t* address);

// 64 lower-case hex digits of a regular file's SHA-256 (never through a link); empty when it
// cannot be read.
CZelStringW ComputeFileSha256(const wchar_t* path);
// True when the text is 64 hex digits.
bool IsSha256Text(const wchar_t* text);
// Writes the digest record for the package into the package's folder: the digest in lower
// case, a blank, the package's file name as it is.
bool WritePackageDigest(const wchar_t* packagePath, const wchar_t* digest);
// True when the folder is private, the record names this package (exactly) and its digest
// matches (in either case).
bool VerifyPackage(const wchar_t* packagePath);
// A regular file, not a link.
bool IsPlainFile(const wchar_t* path);
// Copies a regular file to a new file of the owner alone (0700: it is a program), never
// through a link; the partial copy is removed on failure.
bool CopyPackageFile(const wchar_t* source, const wchar_t* destination);
// Removes the package, and the record when it names this package; a link is removed as a link.
void DeletePackage(const wchar_t* packagePath);
