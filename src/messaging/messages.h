// Every message name the game's behaviours send or handle, interned once. The value a
// message carries is noted beside it. Names that level data binds through message
// filters are part of the level format: never rename one.
#pragma once

#include "platform/scene/scene.h"

namespace tf::msg {

// Part life and dragging.
inline const MessageName OnLinkedDisassemble{"OnLinkedDisassemble"};    // part state
inline const MessageName OnAchievementTracker{"OnAchievementTracker"};  // part component
inline const MessageName OnDragStart{"OnDragStart"};
inline const MessageName OnDragStop{"OnDragStop"};
inline const MessageName OnLinkedRotationFree{"OnLinkedRotationFree"};  // rotation
inline const MessageName OnDisassemble{"OnDisassemble"};
inline const MessageName OnDetach{"OnDetach"};
inline const MessageName OnPreExplode{"OnPreExplode"};  // collider list
inline const MessageName OnExplode{"OnExplode"};        // bomb
inline const MessageName OnBreak{"OnBreak"};            // number: contact speed, 0 for a blast
inline const MessageName PauseParent{"PauseParent"};
inline const MessageName UnPauseParent{"UnPauseParent"};

// Linked values (numbers whose unit is the sender's).
inline const MessageName OnLinkedMovement{"OnLinkedMovement"};
inline const MessageName OnLinkedRotation{"OnLinkedRotation"};
inline const MessageName OnLinkedMotor{"OnLinkedMotor"};
inline const MessageName OnLinkedAnimate{"OnLinkedAnimate"};
inline const MessageName OnLinkedVariable{"OnLinkedVariable"};
inline const MessageName OnLinkedCrash{"OnLinkedCrash"};  // scene object

// Switches, buttons and doors.
inline const MessageName OnLinkedTouch{"OnLinkedTouch"};    // flag
inline const MessageName OnButtonEnable{"OnButtonEnable"};  // flag
inline const MessageName OnClampOpen{"OnClampOpen"};
inline const MessageName OnClampClose{"OnClampClose"};
inline const MessageName OnOpen{"OnOpen"};
inline const MessageName OnClose{"OnClose"};

// Selection and touch.
inline const MessageName OnSelected{"OnSelected"};
inline const MessageName OnDeselected{"OnDeselected"};
inline const MessageName OnTouch{"OnTouch"};

// Weapons, bombs and launchers.
inline const MessageName OnSetBombPrefab{"OnSetBombPrefab"};              // scene object
inline const MessageName OnSetBombOffset{"OnSetBombOffset"};              // number
inline const MessageName OnSetBombCameraOffset{"OnSetBombCameraOffset"};  // 3-vector
inline const MessageName OnBombPlaced{"OnBombPlaced"};                    // scene object
inline const MessageName OnBombRemoved{"OnBombRemoved"};
inline const MessageName OnBomb{"OnBomb"};
inline const MessageName OnLaunch{"OnLaunch"};  // sent with a receiver required
inline const MessageName OnLaunchBegin{"OnLaunchBegin"};
inline const MessageName OnLaunchComplete{"OnLaunchComplete"};

// Vehicle controls: seconds held, 0 when released, every frame.
inline const MessageName OnForwardArrow{"OnForwardArrow"};
inline const MessageName OnBackArrow{"OnBackArrow"};
inline const MessageName OnLeftArrow{"OnLeftArrow"};
inline const MessageName OnRightArrow{"OnRightArrow"};

// Names no behaviour sends: level data reaches them through filter translations.
inline const MessageName OnSteeringRotation{"OnSteeringRotation"};  // number
inline const MessageName OnSteeringDragStop{"OnSteeringDragStop"};
inline const MessageName OnFrontThrottleRotation{"OnFrontThrottleRotation"};  // number
inline const MessageName OnRearThrottleRotation{"OnRearThrottleRotation"};    // number
inline const MessageName OnThrottleDragStop{"OnThrottleDragStop"};
inline const MessageName OnLeftThrottleRotation{"OnLeftThrottleRotation"};    // number
inline const MessageName OnRightThrottleRotation{"OnRightThrottleRotation"};  // number
inline const MessageName OnLinkedToggle{"OnLinkedToggle"};
inline const MessageName OnStayOpen{"OnStayOpen"};
inline const MessageName OnLiftEnter{"OnLiftEnter"};
inline const MessageName OnStop{"OnStop"};
inline const MessageName ProcessDoorButtons{"ProcessDoorButtons"};

// Screens and cutting.
inline const MessageName InitGUI{"InitGUI"};
inline const MessageName Split{"Split"};          // plane list
inline const MessageName PreSplit{"PreSplit"};    // plane list
inline const MessageName PostSplit{"PostSplit"};  // object list: the pieces

// Operations called by name after a delay.
inline const MessageName OnTimer{"OnTimer"};
inline const MessageName TitanicStop{"TitanicStop"};
inline const MessageName OnBombDone{"OnBombDone"};
inline const MessageName OnEmitterDestroy{"OnEmitterDestroy"};
inline const MessageName Arm{"Arm"};
inline const MessageName FlipFlopX{"FlipFlopX"};
inline const MessageName FlipFlopY{"FlipFlopY"};
inline const MessageName BingBong{"BingBong"};
inline const MessageName CheckOBB{"CheckOBB"};

// Operations that scenes bind (timer calls, filter translations).
inline const MessageName StartTimer{"StartTimer"};                // LinkedTimer
inline const MessageName StopTimer{"StopTimer"};                  // LinkedTimer
inline const MessageName SetPitch{"SetPitch"};                    // number: Motor's running loop
inline const MessageName On{"On"};                                // the lights
inline const MessageName Off{"Off"};                              // the lights
inline const MessageName ClearSubColliders{"ClearSubColliders"};  // WaterFog

// The engine's own events (contact begin, trigger enter and stay, joint break) are
// tf::events::ContactBegin and friends, in platform/scene/scene.h.

}  // namespace tf::msg
