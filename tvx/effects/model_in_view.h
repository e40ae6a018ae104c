#pragma once
// Whether a model may show through the game's current camera: the centre of
// its view bounds, turned into the world by its frame, lies less than the
// bounds' largest extent behind the camera's near plane. Effects whose
// models fly away end them once this answers false.
class qx_Model;

// False without a current camera, without a model or without view bounds.
bool isModelInCameraView(qx_Model* model);
