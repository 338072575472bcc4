// Cameras and lights of FBX nodes.
#include "FbxSceneConverter.h"

#include "FbxScene.h"

#include <osg/CameraView>
#include <osg/Light>
#include <osg/LightSource>
#include <osg/Notify>

#include <algorithm>

// Builds a CameraView from the node's camera attribute and returns an error result when the
// attribute is not a camera. Each setting is applied only when the property table holds it, so
// absent ones keep the CameraView defaults.
osgDB::ReaderWriter::ReadResult FbxSceneConverter::readFbxCamera(const fbx::Model& node) {
    using RR = osgDB::ReaderWriter::ReadResult;
    const auto* camera = dynamic_cast<const fbx::Camera*>(node.attribute());
    if (!camera)
        return RR::ERROR_IN_READING_FILE;
    osg::ref_ptr<osg::CameraView> view = new osg::CameraView;
    const fbx::PropertyTable& p = camera->properties();
    if (p.has("FieldOfView"))
        view->setFieldOfView(camera->fieldOfView());
    if (p.has("FocalLength"))
        view->setFocalLength(camera->focalLength());
    if (p.has("ApertureMode")) {
        // Aperture mode 1 selects a horizontal field of view and 2 a vertical one. Any other value
        // only warns and leaves the mode unchanged.
        switch (camera->apertureMode()) {
        case 1:
            view->setFieldOfViewMode(osg::CameraView::HORIZONTAL);
            break;
        case 2:
            view->setFieldOfViewMode(osg::CameraView::VERTICAL);
            break;
        default:
            osg::notify(osg::WARN) << "readFbxCamera: Unsupported Camera aperture mode." << std::endl;
            break;
        }
    }
    return RR(view.get());
}

// Wraps a new osg::Light in a LightSource. lightCounter supplies the light number and is
// incremented on every call that finds a light, so callers share one counter across lights.
osgDB::ReaderWriter::ReadResult FbxSceneConverter::readFbxLight(const fbx::Model& node, int& lightCounter) {
    using RR = osgDB::ReaderWriter::ReadResult;
    const auto* light = dynamic_cast<const fbx::Light*>(node.attribute());
    if (!light)
        return RR::ERROR_IN_READING_FILE;
    const fbx::PropertyTable& p = light->properties();

    osg::ref_ptr<osg::Light> l = new osg::Light;
    l->setLightNum(lightCounter++);
    osg::ref_ptr<osg::LightSource> source = new osg::LightSource;
    source->setLight(l.get());

    // A type of 1 makes a directional light (w = 0). Any other type, including a missing one read
    // as 0, makes a positional light at the origin.
    const int kind = p.has("LightType") ? light->lightType() : 0;
    l->setPosition(osg::Vec4(0, 0, 0, kind == 1 ? 0.0f : 1.0f));
    if (kind == 2) {
        if (p.has("OuterAngle"))
            l->setSpotCutoff(static_cast<float>(light->outerAngle()));
        const float inner = p.has("InnerAngle") ? static_cast<float>(light->innerAngle()) : 0.0f;
        // The inner angle is floored at 0.467532 so the divisor stays positive. An inner angle of
        // 30 gives (180/30 - 1)/3 ≈ 1.67, and 0 or less gives about (385 - 1)/3 = 128.
        l->setSpotExponent((180.0f / std::max(inner, 0.467532f) - 1.0f) / 3.0f);
    }
    // Both properties must be present. Decay type 1 sets linear attenuation and types 2 and 3 set
    // quadratic attenuation, each to the decay start; other types keep the default.
    if (p.has("DecayType") && p.has("DecayStart")) {
        switch (light->decayType()) {
        case 1:
            l->setLinearAttenuation(static_cast<float>(light->decayStart()));
            break;
        case 2:
        case 3:
            l->setQuadraticAttenuation(static_cast<float>(light->decayStart()));
            break;
        default:
            break;
        }
    }
    osg::Vec3 c(1, 1, 1);
    if (p.has("Color")) {
        const fbx::Vec3 v = light->color();
        c.set(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
    }
    // Intensity is read as a percentage: 100 keeps the colour and 50 halves it.
    if (p.has("Intensity"))
        c *= static_cast<float>(light->intensity() * 0.01);
    osg::Vec3 s(0, 0, 0);
    if (p.has("ShadowColor")) {
        const fbx::Vec3 v = light->shadowColor();
        s.set(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
    }
    // Diffuse and specular both take the scaled colour, while the shadow colour (black when
    // absent) becomes the ambient term.
    l->setDiffuse(osg::Vec4(c, 1.0f));
    l->setSpecular(osg::Vec4(c, 1.0f));
    l->setAmbient(osg::Vec4(s, 1.0f));
    return RR(source.get());
}
