// The movie service's base: the search by name.
#include "engine/movie/movie.h"

TMovieManager* gMovieManager = nullptr;

TMovie* TMovieManager::FindMovie(TName movieName)
{
    for (int i = 0; i < GetMovieCount(); ++i)
    {
        TMovie* movie = GetMovie(i);
        if (movie && movie->name == movieName)
            return movie;
    }
    return nullptr;
}
