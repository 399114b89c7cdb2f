#pragma once
// Image files for the bitmap import: what kind a file is, a JPEG, GIF or PNG
// turned into a BMP in the private temporary folder, and names that 8-bit code can use.
//
// Thread safety: any thread (each call works on its own files).

#include <cstdint>
#include <string>

// 0 for a file shorter than 32 bytes, unreadable or of another kind; 1 BMP
// ("BM" and its size field equal to the file's size), 2 JPEG, 3 GIF, 4 PNG.
// Reads the header and the size only.
int IsValidImageFile(const char* fileName);
// A BMP is used as it is (its name copied to out); a JPEG, GIF or PNG is
// converted to a new BMP in the private temporary folder. out holds size
// bytes. False for any other kind or a failed conversion, with the reason in
// *why when given.
bool GetBitmapImageFile(const char* imageFile, char* out, int32_t size, std::string* why = nullptr);
// Decodes the picture (any kind the image readers know, within a memory
// limit) and writes it as a BMP (written whole or not at all); true when the
// BMP file exists afterwards, else the reason in *why when given.
bool Picture2BMPFile(const char* pictureFile, const char* bmpFile, std::string* why = nullptr);
// The same for a JPEG.
bool JPG2BMPFile(const char* jpegFile, const char* bmpFile);
// 8-bit (UTF-8) code reaches every file name through its UTF-8 form, so the
// name itself is the result. A name that does not fit in size - 1 bytes is
// refused (false, empty output), never cut. A null or empty name gives an
// empty output and true.
bool CopyUnicodeFileName(char* out, int32_t size, const char16_t* name);
