#include "SceneAnimationManager.h"

SceneAnimationManager::SceneAnimationManager() : QObject(nullptr) {}

SceneAnimationManager::~SceneAnimationManager() = default;
