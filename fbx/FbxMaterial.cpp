/*
 * Reads material and texture values, taking a string from a child record of the element first and
 * falling back to the property table when that string is empty; shading-model tests compare
 * lowercased text, so "Phong" and "phong" match alike.
 */
#include "FbxMaterial.h"

#include <algorithm>
#include <cctype>

namespace fbx {

namespace {
// Takes its argument by value and lowercases each byte through unsigned char, so bytes above 127
// never reach tolower as negative values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
} // namespace

std::string Material::shadingModel() const {
    std::string s = childString(element(), "ShadingModel");
    return s.empty() ? properties().string("ShadingModel") : s;
}

bool Material::isPhong() const {
    return lower(shadingModel()) == "phong";
}

bool Material::isLambert() const {
    const std::string s = lower(shadingModel());
    return s == "lambert" || s == "phong";
}

std::vector<Texture*> Material::textures(std::string_view property) const {
    return propertySources<Texture>(property);
}

std::string Texture::fileName() const {
    std::string s = childString(element(), "FileName");
    return s.empty() ? properties().string("Path") : s;
}

std::string Texture::relativeFileName() const {
    return childString(element(), "RelativeFilename");
}

} // namespace fbx
