// GLSL sources of the built-in programs (OpenGL 3.3 core). Internal to the renderer.
#pragma once

namespace tf::gl_shaders {

// Mesh vertex layout: 0 position, 1 normal, 2 uv, 3 colour; per instance: 5-8 model
// matrix, 9-11 normal matrix.
inline constexpr const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 5) in mat4 aModel;
layout(location = 9) in mat3 aNormalMatrix;
uniform mat4 uViewProj;
uniform vec4 uMainTexST;
out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
void main() {
    vec4 world = aModel * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    vNormal = aNormalMatrix * aNormal;
    vUv = aUv * uMainTexST.xy + uMainTexST.zw;
    vColor = aColor;
    gl_Position = uViewProj * world;
}
)";

inline constexpr const char* kMeshFragment = R"(#version 330 core
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
out vec4 fragColor;

const int kMaxLights = 8;
uniform vec4 uColor;          // linear rgb, alpha
uniform sampler2D uMainTex;
uniform vec3 uEmission;       // linear
uniform float uSmoothness;
uniform float uMetallic;
uniform int uLit;             // 0: colour times texture only
uniform int uFog;             // 0: no fog for this material
uniform vec3 uCameraPos;
uniform int uLightCount;
uniform vec4 uLightPos[kMaxLights];    // xyz: position, or direction towards the light; w: type
uniform vec4 uLightColor[kMaxLights];  // rgb: linear colour times intensity; w: range
uniform vec4 uLightSpot[kMaxLights];   // xyz: the way a spot shines
uniform vec2 uLightCone[kMaxLights];   // cos of the outer and inner half angles of a spot
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform sampler2DShadow uShadowMap;
uniform mat4 uShadowMatrix;
uniform int uShadowLight;      // index of the shadowing light, -1 for none
uniform float uShadowStrength;
uniform float uShadowTexel;
uniform float uShadowNormalOffset;
uniform int uShadowSoft;
uniform int uReceiveShadows;
uniform int uFogMode;          // 0 none, 1 linear, 2 exponential, 3 exponential squared
uniform vec3 uFogColor;        // linear
uniform vec3 uFogParams;       // density, start, end
uniform float uExposure;       // before tone mapping
uniform int uWater;            // the water shader: waves move the normal, edges turn opaque
uniform vec3 uWave;            // strength, length (metres), speed (metres per second)
uniform float uTime;           // game seconds
uniform int uProjector;        // a projector throws uProjectorTex onto lit surfaces
uniform mat4 uProjectorMatrix; // world to its box (0 to 1 on each axis)
uniform sampler2D uProjectorTex;
uniform vec4 uProjectorST;     // scale, offset of its picture
uniform vec3 uProjectorColor;  // linear, times intensity
uniform vec3 uProjectorDir;    // the way it throws

// Variants (defined by the renderer's quality): TF_SIMPLE lights with the first directional
// light and the ambient only; TF_WIDE_SHADOW_FILTER filters soft shadows over 5 x 5
// lookups; TF_GGX draws microfacet highlights; TF_TONE_MAPPING maps the light filmically and
// writes exact sRGB.
const float kPi = 3.14159265;

float ShadowAt(vec3 n, vec3 l) {
    if (uReceiveShadows == 0) return 1.0;
    float ndl = clamp(dot(n, l), 0.0, 1.0);
    vec3 p = vWorldPos + n * uShadowNormalOffset * (1.0 - 0.5 * ndl);
    vec4 s = uShadowMatrix * vec4(p, 1.0);
    vec3 c = s.xyz / s.w * 0.5 + 0.5;
    if (c.x <= 0.0 || c.x >= 1.0 || c.y <= 0.0 || c.y >= 1.0 || c.z >= 1.0) return 1.0;
    // Each lookup compares and filters four texels; hard shadows take four lookups half a
    // texel apart, soft ones nine spread wider.
    float sum = 0.0;
#ifdef TF_WIDE_SHADOW_FILTER
    if (uShadowSoft != 0) {
        // A tent-weighted 5 x 5 kernel of filtered lookups: edges fade over some six texels.
        float total = 0.0;
        for (int y = -2; y <= 2; ++y) {
            for (int x = -2; x <= 2; ++x) {
                float w = (3.0 - abs(float(x))) * (3.0 - abs(float(y)));
                sum += w * texture(uShadowMap, vec3(c.xy + vec2(x, y) * 1.5 * uShadowTexel, c.z));
                total += w;
            }
        }
        return mix(1.0, sum / total, uShadowStrength);
    }
#endif
    if (uShadowSoft != 0) {
        for (int y = -1; y <= 1; ++y) {
            for (int x = -1; x <= 1; ++x) {
                sum += texture(uShadowMap, vec3(c.xy + vec2(x, y) * 1.5 * uShadowTexel, c.z));
            }
        }
        sum /= 9.0;
    } else {
        for (int k = 0; k < 4; ++k) {
            vec2 o = vec2(k & 1, k >> 1) - 0.5;
            sum += texture(uShadowMap, vec3(c.xy + o * uShadowTexel, c.z));
        }
        sum /= 4.0;
    }
    return mix(1.0, sum, uShadowStrength);
}

// The surface's normal; on water, tilted by crossing waves that run with time.
vec3 SurfaceNormal() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    if (uWater == 0) return n;
    float k = 6.2831853 / max(uWave.y, 0.01);
    float t = uTime * uWave.z * k;
    vec2 p = vWorldPos.xz * k;
    vec2 g = vec2(0.0);
    g += vec2(0.8, 0.6) * cos(dot(p, vec2(0.8, 0.6)) + t);
    g += vec2(-0.5, 0.87) * 0.7 * cos(dot(p, vec2(-0.5, 0.87)) * 1.7 + t * 1.3);
    g += vec2(0.2, -0.98) * 0.45 * cos(dot(p, vec2(0.2, -0.98)) * 2.9 + t * 1.9);
    g += vec2(-0.93, -0.37) * 0.3 * cos(dot(p, vec2(-0.93, -0.37)) * 4.3 + t * 2.3);
    g *= 0.25 * uWave.x;
    return normalize(n + vec3(g.x, 0.0, g.y));
}

// The light a projector throws here (zero outside its box or on faces turned away).
vec3 Projected(vec3 n, vec3 albedo) {
    if (uProjector == 0) return vec3(0.0);
    vec4 q = uProjectorMatrix * vec4(vWorldPos, 1.0);
    if (q.x < 0.0 || q.x > 1.0 || q.y < 0.0 || q.y > 1.0 || q.z < 0.0 || q.z > 1.0)
        return vec3(0.0);
    float facing = max(dot(n, -uProjectorDir), 0.0);
    vec2 edge = min(q.xy, 1.0 - q.xy);
    float fade = smoothstep(0.0, 0.08, min(edge.x, edge.y)) * (1.0 - q.z);
    vec3 light = texture(uProjectorTex, q.xy * uProjectorST.xy + uProjectorST.zw).rgb;
    return albedo * light * uProjectorColor * facing * fade;
}

void main() {
    vec4 tex = texture(uMainTex, vUv);
    vec4 base = uColor * vec4(pow(tex.rgb * vColor.rgb, vec3(2.2)), tex.a * vColor.a);
    vec3 color;
    if (uLit == 0) {
        color = base.rgb + uEmission;
    } else {
#ifdef TF_SIMPLE
        vec3 n = SurfaceNormal();
        vec3 diffuse = base.rgb * (1.0 - 0.6 * uMetallic);
        color = diffuse * mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
        if (uLightCount > 0 && uLightPos[0].w < 0.5)
            color += diffuse * uLightColor[0].rgb * max(dot(n, uLightPos[0].xyz), 0.0);
        if (uWater != 0) {
            // Sky in the ripples and the sun's glint, which the simple lighting lacks.
            vec3 v = normalize(uCameraPos - vWorldPos);
            vec3 r = reflect(-v, n);
            float edge = pow(1.0 - max(dot(n, v), 0.0), 4.0);
            color += mix(uAmbientGround, uAmbientSky, smoothstep(-0.2, 0.3, r.y)) * (0.1 + 0.6 * edge);
            if (uLightCount > 0 && uLightPos[0].w < 0.5)
                color += uLightColor[0].rgb * pow(max(dot(r, uLightPos[0].xyz), 0.0), 120.0) * 2.0;
        }
        color += uEmission + Projected(n, diffuse);
#else
        vec3 n = SurfaceNormal();
        vec3 v = normalize(uCameraPos - vWorldPos);
        float smoothness = clamp(uSmoothness, 0.0, 1.0);
        float shininess = exp2(10.0 * smoothness + 1.0);
        vec3 f0 = mix(vec3(0.04), base.rgb, uMetallic);
        vec3 diffuse = base.rgb * (1.0 - uMetallic);
        color = vec3(0.0);
        for (int i = 0; i < uLightCount; ++i) {
            vec3 l;
            float attenuation = 1.0;
            if (uLightPos[i].w < 0.5) {
                l = uLightPos[i].xyz;
            } else {
                vec3 d = uLightPos[i].xyz - vWorldPos;
                float dist = length(d);
                l = d / max(dist, 1e-4);
                float x = dist / max(uLightColor[i].w, 1e-4);
                float fade = clamp(1.0 - x * x * x * x, 0.0, 1.0);
                attenuation = fade * fade / (1.0 + 25.0 * x * x);
                if (uLightPos[i].w > 1.5) {
                    float c = dot(-l, uLightSpot[i].xyz);
                    attenuation *= smoothstep(uLightCone[i].x, uLightCone[i].y, c);
                }
            }
            float ndl = max(dot(n, l), 0.0);
            if (ndl <= 0.0 || attenuation <= 0.0) continue;
            vec3 h = normalize(l + v);
            float ndh = max(dot(n, h), 0.0);
            vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, v), 0.0), 5.0);
            float shadow = i == uShadowLight ? ShadowAt(n, l) : 1.0;
#ifdef TF_GGX
            // Trowbridge-Reitz distribution, Smith-Schlick visibility; the diffuse part keeps
            // what the surface does not reflect.
            float rough = max(1.0 - smoothness, 0.04);
            float a2 = rough * rough * rough * rough;
            float dd = ndh * ndh * (a2 - 1.0) + 1.0;
            float distribution = a2 / (kPi * dd * dd);
            float k = rough * rough * 0.5;
            float nvv = max(dot(n, v), 1e-3);
            float visibility = 0.25 / ((ndl * (1.0 - k) + k) * (nvv * (1.0 - k) + k));
            vec3 specular = fresnel * distribution * visibility * kPi;
            color += (diffuse * (1.0 - fresnel) + specular) * uLightColor[i].rgb * ndl *
                     attenuation * shadow;
#else
            vec3 specular = fresnel * ((shininess + 8.0) / 8.0) * pow(ndh, shininess);
            color += (diffuse + specular) * uLightColor[i].rgb * ndl * attenuation * shadow;
#endif
        }
        float up = n.y * 0.5 + 0.5;
        vec3 ambient = mix(uAmbientGround, uAmbientSky, up);
        vec3 r = reflect(-v, n);
        vec3 environment = mix(uAmbientGround, uAmbientSky, smoothstep(-0.2, 0.2, r.y));
        float nv = max(dot(n, v), 0.0);
        vec3 envFresnel = f0 + (max(vec3(smoothness), f0) - f0) * pow(1.0 - nv, 5.0);
        color += diffuse * ambient + environment * envFresnel * (0.3 + 0.7 * smoothness);
        color += uEmission + Projected(n, diffuse);
#endif
    }
    if (uFog != 0 && uFogMode != 0) {
        float dist = length(uCameraPos - vWorldPos);
        float f;
        if (uFogMode == 1) {
            f = clamp((uFogParams.z - dist) / max(uFogParams.z - uFogParams.y, 1e-4), 0.0, 1.0);
        } else if (uFogMode == 2) {
            f = exp(-uFogParams.x * dist);
        } else {
            float k = uFogParams.x * dist;
            f = exp(-k * k);
        }
        color = mix(uFogColor, color, f);
    }
    float alpha = base.a;
    if (uWater != 0) {
        // Seen at a grazing angle water mirrors more and shows less of what lies below.
        float nv = abs(dot(normalize(vNormal), normalize(uCameraPos - vWorldPos)));
        alpha = mix(alpha, 1.0, pow(1.0 - nv, 3.0));
    }
#ifdef TF_TONE_MAPPING
    // A filmic curve (fitted to the ACES reference) keeps bright highlights from clipping,
    // then the exact sRGB transfer function.
    vec3 x = max(color, vec3(0.0)) * uExposure;
    vec3 mapped = clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
    vec3 srgb = mix(mapped * 12.92, 1.055 * pow(mapped, vec3(1.0 / 2.4)) - 0.055,
                    step(vec3(0.0031308), mapped));
    fragColor = vec4(srgb, alpha);
#else
    fragColor = vec4(pow(max(color, vec3(0.0)), vec3(1.0 / 2.2)), alpha);
#endif
}
)";

// Draws depth alone, from the same vertex arrays as kMeshVertex: location 0 is the position and
// the matrix at 5 takes up 5 to 8, so MeshFor's layout and BindInstances serve unchanged. The
// other attributes stay enabled in the array but are simply not read. The position is computed as
// in kMeshVertex, model matrix first and uViewProj after, with uViewProj being that of whichever
// view the depth is drawn for.
inline constexpr const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 5) in mat4 aModel;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (aModel * vec4(aPosition, 1.0)); }
)";

// Empty on purpose, since the depth is written from gl_Position without any help from the fragment
// stage. No texture is looked at and nothing is discarded, so see-through texels of a mesh leave
// depth just like solid ones.
inline constexpr const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

// A triangle that covers the screen, from gl_VertexID alone.
inline constexpr const char* kFullScreenVertex = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 1.0, 1.0);
}
)";

// Runs behind kFullScreenVertex, whose triangle lies on the far plane at depth 1, so over a depth
// buffer cleared to 1 a strict less-than test would reject it. Each pixel's far-plane point is
// taken back to world space, and the direction from the camera picks the colour. The ground colour
// is reached in full where -d.y is 1/6, about 10 degrees below the horizon. Five degrees off the
// sun its sharp term has dropped to 0.03 of its peak and the wide one only to 0.96. A zero
// uSunDirection makes both terms zero. Unlike kMeshFragment, this writes its colour without gamma
// encoding.
inline constexpr const char* kSkyFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform mat4 uInverseViewProj;
uniform vec3 uCameraPos;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDirection;  // towards the sun; zero for none
uniform vec3 uSunColor;
void main() {
    vec4 far = uInverseViewProj * vec4(vUv * 2.0 - 1.0, 1.0, 1.0);
    vec3 d = normalize(far.xyz / far.w - uCameraPos);
    vec3 c;
    if (d.y >= 0.0) {
        c = mix(uHorizon, uTop, pow(d.y, 0.55));
    } else {
        c = mix(uHorizon, uGround, pow(min(-d.y * 6.0, 1.0), 0.6));
    }
    float sun = max(dot(d, uSunDirection), 0.0);
    c += uSunColor * (pow(sun, 900.0) * 2.0 + pow(sun, 12.0) * 0.15);
    fragColor = vec4(c, 1.0);
}
)";

// Interface and particles: coloured, textured triangles through one matrix.
inline constexpr const char* kSpriteVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uMatrix;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uMatrix * vec4(aPosition, 1.0);
}
)";

// Multiplies texel and vertex colour as they are, alpha included, with none of the linear decoding
// that kMeshFragment does, so a vertex colour comes out as given over a white texture. Untextured
// shapes can therefore use this program with a white texture bound. The alpha is not multiplied
// into the colour, which matters for the choice of blend function.
inline constexpr const char* kSpriteFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
out vec4 fragColor;
uniform sampler2D uTexture;
void main() { fragColor = texture(uTexture, vUv) * vColor; }
)";

// Post effects: this header, then the effect's source, then kPostMain.
inline constexpr const char* kPostHeader = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D _MainTex;
uniform vec2 _TexelSize;
uniform float _Time;
)";

// The effect's source has to define vec4 Effect(vec2 uv) and must bring neither a main nor a
// #version line of its own, as the header and this tail supply them. The string starts with a line
// break, so an effect that ends in a line comment without a newline can't swallow main. Effect's
// alpha is written out unchanged.
inline constexpr const char* kPostMain = R"(
void main() { fragColor = Effect(vUv); }
)";

// Edge smoothing over the finished picture where multisampling is off (the fast
// approximate kind): each pixel is blended along the edge that its neighbours' brightness
// shows, and left alone on flat ground.
inline constexpr const char* kFxaaEffect = R"(
vec4 Effect(vec2 uv) {
    const vec3 w = vec3(0.299, 0.587, 0.114);
    vec3 m = texture(_MainTex, uv).rgb;
    float lNW = dot(texture(_MainTex, uv + vec2(-1.0, -1.0) * _TexelSize).rgb, w);
    float lNE = dot(texture(_MainTex, uv + vec2(1.0, -1.0) * _TexelSize).rgb, w);
    float lSW = dot(texture(_MainTex, uv + vec2(-1.0, 1.0) * _TexelSize).rgb, w);
    float lSE = dot(texture(_MainTex, uv + vec2(1.0, 1.0) * _TexelSize).rgb, w);
    float lM = dot(m, w);
    float lMin = min(lM, min(min(lNW, lNE), min(lSW, lSE)));
    float lMax = max(lM, max(max(lNW, lNE), max(lSW, lSE)));
    if (lMax - lMin < max(0.0312, lMax * 0.125)) return vec4(m, 1.0);
    vec2 dir = vec2(-((lNW + lNE) - (lSW + lSE)), (lNW + lSW) - (lNE + lSE));
    float reduce = max((lNW + lNE + lSW + lSE) * 0.03125, 1.0 / 128.0);
    float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * scale, vec2(-8.0), vec2(8.0)) * _TexelSize;
    vec3 a = 0.5 * (texture(_MainTex, uv + dir * (1.0 / 3.0 - 0.5)).rgb +
                    texture(_MainTex, uv + dir * (2.0 / 3.0 - 0.5)).rgb);
    vec3 b = a * 0.5 + 0.25 * (texture(_MainTex, uv - dir * 0.5).rgb +
                               texture(_MainTex, uv + dir * 0.5).rgb);
    float lB = dot(b, w);
    return vec4(lB < lMin || lB > lMax ? a : b, 1.0);
}
)";

// Screen-space ambient occlusion from the depth picture: around each pixel, pairs of
// samples opposite each other on a disc of a few centimetres; where both lie in front of
// the pixel and near it (a crease, a corner, the contact of a model with its table, not a
// slope, whose pairs average out) it is occluded. The picture is multiplied by what is left
// of the ambient.
inline constexpr const char* kAmbientOcclusionFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uColor;
uniform sampler2D uDepth;
uniform vec2 uTexel;
uniform vec2 uNearFar;
uniform float uPixelsPerMetre;  // at one metre's distance
uniform float uRadius;          // metres
uniform float uStrength;

float Linear(float d) {
    float z = d * 2.0 - 1.0;
    return 2.0 * uNearFar.x * uNearFar.y / (uNearFar.y + uNearFar.x - z * (uNearFar.y - uNearFar.x));
}

void main() {
    vec4 color = texture(uColor, vUv);
    float d = texture(uDepth, vUv).r;
    if (d >= 1.0) {
        fragColor = color;
        return;
    }
    float z = Linear(d);
    float pixels = clamp(uRadius * uPixelsPerMetre / z, 3.0, 40.0);
    float occlusion = 0.0;
    const int kPairs = 8;
    for (int i = 0; i < kPairs; ++i) {
        float a = 3.14159265 * (float(i) + 0.5) / float(kPairs);
        float r = pixels * (0.35 + 0.65 * fract(float(i) * 0.618));
        vec2 o = vec2(cos(a), sin(a)) * r * uTexel;
        float z1 = Linear(texture(uDepth, vUv + o).r);
        float z2 = Linear(texture(uDepth, vUv - o).r);
        float front = z - 0.5 * (z1 + z2);
        float near = 1.0 - smoothstep(uRadius, 3.0 * uRadius, z - min(z1, z2));
        occlusion += smoothstep(0.002 * z, 0.02 * z + 0.25 * uRadius, front) * near;
    }
    float ambient = 1.0 - uStrength * occlusion / float(kPairs);
    fragColor = vec4(color.rgb * ambient, color.a);
}
)";

// Lens flares, one quad per glow or ghost: aCenter is the flare's point in normalised
// device coordinates, aCorner the quad's corner (-1 to 1), aShape its place along the line
// through the screen's middle (0: on the light), its radius and its brightness. The vertex
// program looks at the depth picture around the point to see how much of it is in view.
inline constexpr const char* kFlareVertex = R"(#version 330 core
layout(location = 0) in vec3 aCenter;
layout(location = 1) in vec2 aCorner;
layout(location = 2) in vec3 aShape;
layout(location = 3) in vec4 aColor;
uniform sampler2D uDepth;
uniform float uAspect;
out vec2 vCorner;
out vec4 vColor;
void main() {
    vec2 uv = aCenter.xy * 0.5 + 0.5;
    float depth = aCenter.z * 0.5 + 0.5;
    float seen = 0.0;
    vec2 texel = 1.0 / vec2(textureSize(uDepth, 0));
    for (int y = -2; y <= 2; ++y) {
        for (int x = -2; x <= 2; ++x) {
            vec2 at = uv + vec2(x, y) * 2.0 * texel;
            bool inside = all(greaterThanEqual(at, vec2(0.0))) && all(lessThanEqual(at, vec2(1.0)));
            if (inside && texture(uDepth, at).r >= depth - 1e-4) seen += 1.0;
        }
    }
    seen /= 25.0;
    vec2 center = mix(aCenter.xy, -aCenter.xy, aShape.x);
    vCorner = aCorner;
    vColor = vec4(aColor.rgb * aShape.z * seen, 1.0);
    gl_Position = vec4(center + aCorner * aShape.y * vec2(1.0 / uAspect, 1.0), 0.0, 1.0);
}
)";

// A round glow inside the square quad: r is 0 in the middle and 1 at the middle of each side,
// where the glow reaches zero, so no edge of the quad shows. Halfway out it is 0.5 to the power
// 2.5, about 0.18. In the corners r is about 1.41, and the max keeps pow from getting a negative
// base, which GLSL leaves undefined. The fade is in the colour while alpha stays 1, so the quads
// have to be added to the picture; ordinary alpha blending would paint dark squares.
inline constexpr const char* kFlareFragment = R"(#version 330 core
in vec2 vCorner;
in vec4 vColor;
out vec4 fragColor;
void main() {
    float r = length(vCorner);
    float glow = pow(max(1.0 - r, 0.0), 2.5);
    fragColor = vec4(vColor.rgb * glow, 1.0);
}
)";

// The selection glow. The pre-pass draws meshes in one flat colour (the mesh layout's
// position and per-instance model matrix).
inline constexpr const char* kGlowFlatVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 5) in mat4 aModel;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (aModel * vec4(aPosition, 1.0)); }
)";

// Alpha is written as 1 whatever _GlowColor holds, because kGlowCompositeFragment reads the alpha
// of this pre-pass as its mask: 1 suppresses the halo on the shape itself, 0 lets it through. The
// pre-pass target therefore has to be cleared to zero alpha first, and to black, since
// kGlowBlurFragment would spread any other background colour into the halo.
inline constexpr const char* kGlowFlatFragment = R"(#version 330 core
out vec4 fragColor;
uniform vec4 _GlowColor;
void main() { fragColor = vec4(_GlowColor.rgb, 1.0); }
)";

// One direction of a separable Gaussian blur: nine texels' weights read in five bilinear
// taps. _BlurSize is one texel in texture coordinates along the direction (x for pass 0, y
// for pass 1).
inline constexpr const char* kGlowBlurFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D _MainTex;
uniform vec2 _BlurSize;
void main() {
    vec2 near = _BlurSize * 1.3846153846;
    vec2 far = _BlurSize * 3.2307692308;
    fragColor = texture(_MainTex, vUv) * 0.2270270270 +
                (texture(_MainTex, vUv + near) + texture(_MainTex, vUv - near)) * 0.3162162162 +
                (texture(_MainTex, vUv + far) + texture(_MainTex, vUv - far)) * 0.0702702703;
}
)";

// Added over the picture: the blurred glow where the pre-pass is empty, so the halo
// surrounds the glowing shapes and leaves their own pixels alone.
inline constexpr const char* kGlowCompositeFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D _GlowPrePassTex;
uniform sampler2D _GlowBlurredTex;
uniform float _Intensity;
void main() {
    float inside = texture(_GlowPrePassTex, vUv).a;
    vec3 halo = texture(_GlowBlurredTex, vUv).rgb * (1.0 - inside) * _Intensity;
    fragColor = vec4(halo, 1.0);
}
)";

}  // namespace tf::gl_shaders
